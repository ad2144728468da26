/*
 * ffm_easy.h - the media engine's public interface (plain C).
 *
 * One easy object per use: create it with FFM_easyInit, configure it with
 * FFM_easySetOpt, then query clip information, read frames or run the
 * transcode loop, and end it with FFM_easyCleanup, which also finishes an
 * output file.
 *
 * Results: 0 for success, 1 for failure. Every function here runs on the
 * caller's thread; an easy object belongs to one thread at a time.
 *
 * Pixel formats cross this interface as the stable numbers of this interface
 * (for example 0 YUV420P, 5 YUV444P, 30 BGRA), independent of the FFmpeg
 * build underneath.
 */
#ifndef FFM_EASY_H
#define FFM_EASY_H

#include <stddef.h>
#include <stdint.h>

#include "ffm/ffm_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle of one use of the engine. */
typedef struct FFM_EasyObj FFM_EasyObj;

/* Option codes of FFM_easySetOpt. Codes 6 and 7 are not options. */
enum {
    FFM_OPT_INPUT_FILE = 0,  /* const char *path: opens the input; 0 when opened, else 1 */
    FFM_OPT_OUT_PIXFMT = 1,  /* pixel format number of the decoded output picture */
    FFM_OPT_OUT_SIZE = 2,    /* const int32_t[2]: width, height of the decoded output picture */
    FFM_OPT_ROTATE = 3,      /* rotation mode, FFM_ROTATE_* */
    FFM_OPT_RESERVED4 = 4,   /* reserved: accepted, changes nothing */
    FFM_OPT_TRANSCODE = 5,   /* flag: FFM_easyTransCode runs its frame loop */
    FFM_OPT_OUTPUT_FILE = 8, /* const char *path of the output file */
    FFM_OPT_ENCODE = 9,      /* flag: FFM_easyTransCode opens an encoder */
    FFM_OPT_ENC_PARAM = 10   /* const FFM_EncParam *: encoder settings */
};

/* Rotation modes. Modes 1 and 3 exchange width and height. */
enum {
    FFM_ROTATE_NONE = 0,
    FFM_ROTATE_LEFT90 = 1, /* a quarter turn counter-clockwise */
    FFM_ROTATE_180 = 2,
    FFM_ROTATE_RIGHT90 = 3 /* a quarter turn clockwise */
};

/* Interface pixel-format numbers used in the examples and tests. */
enum {
    FFM_PIXFMT_NONE = -1,
    FFM_PIXFMT_YUV420P = 0,
    FFM_PIXFMT_YUYV422 = 1,
    FFM_PIXFMT_RGB24 = 2,
    FFM_PIXFMT_BGR24 = 3,
    FFM_PIXFMT_YUV444P = 5,
    FFM_PIXFMT_UYVY422 = 17,
    FFM_PIXFMT_RGBA = 28,
    FFM_PIXFMT_BGRA = 30,
    FFM_PIXFMT_RGB565LE = 44,
    FFM_PIXFMT_BGR565LE = 48
};

/* Encoder settings, passed with FFM_OPT_ENC_PARAM. 36 bytes, no gaps. */
typedef struct FFM_EncParam {
    int32_t reserved;     /*  0: not read */
    int32_t bit_rate;     /*  4: bits per second */
    int32_t width;        /*  8: encoded width in pixels */
    int32_t height;       /* 12: encoded height in pixels */
    int32_t pix_fmt;      /* 16: pixel format of the pictures handed to the encoder
                           *     (an encoder that cannot take it at this size gets
                           *     one that it can, 4:4:4 or a padded size) */
    int32_t frame_rate;   /* 20: whole frames per second */
    int32_t gop_size;     /* 24: key frame distance in frames */
    int32_t max_b_frames; /* 28: largest run of B-frames */
    int32_t qscale;       /* 32: fixed quantiser, 1 (best) to 31 */
} FFM_EncParam;

/* Clip information, filled by FFM_easyGetInfo. 368 bytes, caller-allocated. */
typedef struct FFM_ClipInfo {
    int32_t dur_hours;           /*   0 */
    int32_t dur_minutes;         /*   4: 0..59 */
    int32_t dur_seconds;         /*   8: 0..59 */
    int32_t dur_microseconds;    /*  12: 0..999999 */
    char format_name[256];       /*  16: container short name */
    char video_codec_name[32];   /* 272: decoder of the first video stream */
    int32_t video_decoder_found; /* 304 */
    int32_t video_width;         /* 308 */
    int32_t video_height;        /* 312 */
    int32_t video_pixfmt;        /* 316: interface pixel-format number, -1 if none */
    float video_frame_rate;      /* 320: from the stream's base frame rate, 0 if unknown */
    char audio_codec_name[32];   /* 324: decoder of the first audio stream */
    int32_t audio_decoder_found; /* 356 */
    int32_t audio_sample_rate;   /* 360 */
    int32_t audio_channels;      /* 364 */
} FFM_ClipInfo;

/* Progress callback of the transcode loop: the bytes of the input read so far
 * (low 32 bits) against the input's size (low 32 bits). Its result is ignored.
 * The loop runs to its end with the options it started with: while it runs,
 * FFM_easySetOpt (any option) and FFM_easyReadVideoFrame, called from the
 * callback, are refused with 1 and change nothing. FFM_ProcessNotify may be
 * called (see there); the object must not be released. */
typedef int32_t(FFM_CALL *FFM_ProcessNotifyCallback)(FFM_EasyObj *obj, int32_t pos, int32_t total,
                                                     intptr_t user);

/* A new easy object with every field zero, or NULL when out of memory. */
FFM_API FFM_EasyObj *FFM_CALL FFM_easyInit(void);

/* Releases everything the object owns (finishing an open output file) and the
 * object itself. The argument must not be NULL. 0, or 1 when the output file
 * could not be finished (its last pictures, its trailer or its last bytes
 * could not be written: a full disk), with the write line
 * " prvFFM_ENC_WriteVideoFrame,656: Error while writing video frame " on
 * standard error. */
FFM_API int32_t FFM_CALL FFM_easyCleanup(FFM_EasyObj *obj);

/* Sets one option; `value` carries an integer or a pointer depending on the
 * code. 0 on success, 1 for a failed input open, a code that is no option, or
 * a call from the progress callback while the transcode loop runs.
 *
 * Budgets (media files are outside input; each call stays well inside the
 * 2 GiB a 32-bit host has):
 * - No picture larger than 8K UHD (7680 x 4320 = 33,177,600 pixels) is made or
 *   decoded. Options 1, 2, 3 and 10 given a larger size make no picture (the
 *   option still returns 0; reads and the transcode loop then give nothing,
 *   and the encoder of option 10 does not open). Option 0 fails for an input
 *   whose first video stream is larger.
 * - A video stream whose declared reference pictures, with the one being
 *   decoded, need more than 288 MiB gives no picture (known once its first
 *   packet is decoded).
 * - Option 0 fails for an MP4 or QuickTime file whose tables declare more
 *   entries than their boxes hold, more samples than the file has bytes, or
 *   more than 4,194,304 samples in all.
 * - Option 0 fails, and a read ends as at the end of the input, once it has
 *   read 96 MiB of input without a picture or run for 3 seconds. */
FFM_API int32_t FFM_CALL FFM_easySetOpt(FFM_EasyObj *obj, int32_t code, intptr_t value);

/* Fills `info` from the open input. 0, or 1 when no input is open. */
FFM_API int32_t FFM_CALL FFM_easyGetInfo(FFM_EasyObj *obj, FFM_ClipInfo *info);

/* Reads, decodes, scales and rotates the next video frame. On 0 the out-values
 * describe a picture owned by the object, valid until the next read, a new
 * output option or the release; on 1 (end of input, no output picture, a
 * stream beyond the budgets above, or a call from the progress callback)
 * nothing is written. */
FFM_API int32_t FFM_CALL FFM_easyReadVideoFrame(FFM_EasyObj *obj, uint8_t **data, int32_t *width,
                                                int32_t *height, int32_t *pixfmt);

/* With encoding on, opens the output and, with the frame loop on, re-encodes
 * the whole input into it. 0 on success; 1 when the output cannot be opened,
 * or when pictures could not be written (each with the write line).
 *
 * Each picture keeps its time in the input, counted from the first picture,
 * on the encoder's clock of frame_rate ticks a second: a picture on the tick
 * of the one before is left out, and a container of one picture a tick
 * (YUV4MPEG, raw streams, Ogg) repeats a picture over its time. The input's
 * sample aspect ratio goes to the encoder and the container, turned with the
 * picture and kept in shape through the scales. */
FFM_API int32_t FFM_CALL FFM_easyTransCode(FFM_EasyObj *obj);

/* Encodes one picture of the caller's own (in the encoder settings' pixel
 * format and size, packed) into the open output, one a tick of frame_rate. 0,
 * or 1 when the write failed or no output is open. */
FFM_API int32_t FFM_CALL FFM_easyWriteVideoFrame(FFM_EasyObj *obj, const uint8_t *bytes,
                                                 int32_t count);

/* Registers (or, with NULL, removes) the progress callback, replacing the
 * earlier one. The frame loop calls it once per picture, on the caller's
 * thread, from inside FFM_easyTransCode, and reads the registration afresh
 * for every picture: the callback may call FFM_ProcessNotify itself (the
 * change takes effect at the next picture), but must not release the object.
 * Always 0. */
FFM_API int32_t FFM_CALL FFM_ProcessNotify(FFM_EasyObj *obj, FFM_ProcessNotifyCallback cb,
                                           intptr_t user);

#ifdef __cplusplus
}
#endif

#endif /* FFM_EASY_H */
