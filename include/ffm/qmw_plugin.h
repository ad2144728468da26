/*
 * qmw_plugin.h - the host decoder plug-in interface (plain C).
 *
 * A host finds the plug-in through three exports:
 *
 *   QMWDeCoder_GetObjectType  the plug-in's object type (a GUID), any time;
 *   QMWDeCoder_PluginInit     the process-wide descriptor: name and slot table;
 *   QMWDeCoder_PluginRelease  frees the descriptor.
 *
 * Expected order: GetObjectType (any time) -> PluginInit -> slot 0 -> object
 * slots -> slot 1 -> PluginRelease. No call takes a lock: the host calls
 * PluginInit and PluginRelease from one thread, never while a slot runs, and
 * serialises the calls on any one clip object.
 *
 * The records below are read and written by the host, so their layout is
 * fixed: in a 32-bit build every field sits at the offset noted beside it
 * (checked in plugin/qmw_layout.h); a 64-bit build keeps the field order with
 * natural alignment. Every function here and in the slot table uses the C
 * calling convention. Text is UTF-16 in char16_t units.
 *
 * Memory: the descriptor, its two strings, clip objects and everything they
 * point to are allocated and freed by the plug-in with the new/delete that it
 * shares with the host. The host frees none of them itself.
 */
#ifndef QMW_PLUGIN_H
#define QMW_PLUGIN_H

#include <stdint.h>
#ifndef __cplusplus
#  include <uchar.h> /* char16_t */
#endif

#include "ffm/ffm_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A GUID in the usual little-endian layout: 16 bytes, 4-byte aligned. */
typedef struct QMWDeCoderGUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} QMWDeCoderGUID;

/* Media information block of a clip object: 96 bytes, no pointers, the same
 * layout in every build. All zero until the first successful open; an open
 * writes the words at 0 to 16 and the video size and leaves the others as
 * they are. */
typedef struct QMWDeCoderMediaInfo {
    int32_t size;         /*  0: 96, the block's size */
    int32_t word_4;       /*  4: 256 */
    int32_t word_8;       /*  8: 64 */
    int32_t word_12;      /* 12: 256 */
    int32_t word_16;      /* 16: 0 */
    int32_t word_20;      /* 20: never written by the plug-in after creation */
    int32_t width;        /* 24: width of the first video stream */
    int32_t height;       /* 28: height of the first video stream */
    int32_t reserved[16]; /* 32..95: never written by the plug-in after creation */
} QMWDeCoderMediaInfo;

/* A clip object, made by slot 2 and ended by slot 3. It holds nothing open
 * between calls: only the path of the last successful open and the block. */
typedef struct QMWDeCoderObj {
    uint32_t header;           /*  0: 256 */
    QMWDeCoderGUID type;       /*  4: the plug-in object type */
    uint32_t host_word_20;     /* 20: the host's; never written by the plug-in */
    QMWDeCoderMediaInfo *info; /* 24: allocated with the object */
    uint32_t host_word_28;     /* 28: the host's; never written by the plug-in */
    char16_t **path_cell;      /* 32: cell holding the path text (null until opened) */
} QMWDeCoderObj;

/* Slot types. Every slot returns 0 for success and 1 for failure. */
typedef int32_t(FFM_CALL *QMWDeCoderProc)(void);
typedef QMWDeCoderObj *(FFM_CALL *QMWDeCoderCreateProc)(void);
typedef int32_t(FFM_CALL *QMWDeCoderDestroyProc)(QMWDeCoderObj *object);
typedef int32_t(FFM_CALL *QMWDeCoderOpenProc)(QMWDeCoderObj *object, const char16_t *path);
/* The render slot's arguments after the object describe the host's
 * destination picture and reach ZT_BitBlt unchanged, `dst` first, then
 * `dst_x` to `dst_bytes_per_pixel`; their meaning is the raster library's
 * (ztraster/ztraster.h). The eighth and ninth are not read. */
typedef int32_t(FFM_CALL *QMWDeCoderRenderProc)(QMWDeCoderObj *object, intptr_t dst_x,
                                                intptr_t dst_y, intptr_t dst_width,
                                                intptr_t dst_height, intptr_t dst_stride,
                                                intptr_t dst_bytes_per_pixel, intptr_t reserved8,
                                                intptr_t reserved9, intptr_t dst);

/* The slot table, 16 function pointers in slot order. */
typedef struct QMWDeCoderSlots {
    /* 0: initialises the media libraries (FFM_GlobalInit); returns 0. */
    QMWDeCoderProc global_init;
    /* 1: counterpart of slot 0 (FFM_GlobalDeInit); returns 0. */
    QMWDeCoderProc global_deinit;
    /* 2: a new clip object, or null when out of memory. */
    QMWDeCoderCreateProc create_object;
    /* 3: frees the object and all it owns; 1 for a null object, else 0. */
    QMWDeCoderDestroyProc destroy_object;
    /* 4: probes the file and, on success, keeps a copy of the path and
     * publishes the video size in the block; 0. On failure (null argument,
     * missing, empty or unreadable file, no video stream or decoder) 1, and
     * the object keeps its previous file and block. */
    QMWDeCoderOpenProc open_clip;
    QMWDeCoderProc slot5; /* 5: null */
    QMWDeCoderProc slot6; /* 6: no-op returning 0 */
    /* 7: decodes the first frame of the opened file and draws it through
     * ZT_BitBlt. 1 when the object has no opened path (nothing is drawn);
     * otherwise 0, also when the file no longer decodes (nothing drawn). */
    QMWDeCoderRenderProc render_frame;
    QMWDeCoderProc slot8;  /*  8: no-op returning 0 */
    QMWDeCoderProc slot9;  /*  9: null */
    QMWDeCoderProc slot10; /* 10..15: no-op returning 0 */
    QMWDeCoderProc slot11;
    QMWDeCoderProc slot12;
    QMWDeCoderProc slot13;
    QMWDeCoderProc slot14;
    QMWDeCoderProc slot15;
} QMWDeCoderSlots;

/* The descriptor: 128 bytes in a 32-bit build. The no-op slots are all the
 * exported FFM_GlobalDeInit. */
typedef struct QMWDeCoderDesc {
    uint32_t header;            /*   0: 256 */
    QMWDeCoderGUID type;        /*   4: the plug-in object type */
    char16_t *name;             /*  20: "ffmpeg Decoder" */
    char16_t *description;      /*  24: a separate copy of "ffmpeg Decoder" */
    QMWDeCoderSlots slots;      /*  28..88 */
    uint32_t zero_92[3];        /*  92..100: 0 */
    uint32_t host_word_104;     /* 104: never written by the plug-in */
    uint32_t zero_108;          /* 108: 0 */
    uint32_t host_words_112[3]; /* 112..120: never written by the plug-in */
    uint32_t zero_124;          /* 124: 0 */
} QMWDeCoderDesc;

/* Copies the 16-byte object type {A1E43B0B-1103-4721-B06D-099AF28827A0} to
 * `out` and returns `out` (null, writing nothing, when `out` is null). May be
 * called before QMWDeCoder_PluginInit. */
FFM_API QMWDeCoderGUID *FFM_CALL QMWDeCoder_GetObjectType(QMWDeCoderGUID *out);

/* The process-wide descriptor, built on the first call; later calls return
 * the same one. Every call rewrites the slot table (slots 5 and 9 are never
 * written). Null when the memory cannot be allocated; nothing is kept then. */
FFM_API QMWDeCoderDesc *FFM_CALL QMWDeCoder_PluginInit(void);

/* Frees the descriptor and its two strings. Does nothing when there is none.
 * Clip objects live on. */
FFM_API void FFM_CALL QMWDeCoder_PluginRelease(void);

#ifdef __cplusplus
}
#endif

#endif /* QMW_PLUGIN_H */
