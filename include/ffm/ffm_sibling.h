/*
 * ffm_sibling.h - what the bridge and the two sibling transcoder libraries
 * exchange: the records, and the types and names of the siblings' entry
 * points (plain C). Every entry point uses the C calling convention; pointers
 * and user values are pointer-sized, everything else 32-bit.
 */
#ifndef FFM_SIBLING_H
#define FFM_SIBLING_H

#include <stdint.h>

#include "ffm/ffm_bridge.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The progress adapter's type. A sibling calls it with the record pointer it
 * was given and four progress values; its result is the caller's callback's. */
typedef int32_t(FFM_CALL *FFM_RelayProc)(FFM_TransProgress *record, int32_t first, int32_t second,
                                         int32_t third, int32_t fourth);

/* ---- "ffmpeg-0-11.dll": command-line transcoder ------------------------- */

/* Media information, 192 bytes, filled by FFT_GetMediaInfo. The bridge reads
 * four fields, and only after a report of 0; the rest is the sibling's. */
typedef struct FFT_MediaInfo {
    uint8_t opaque0[120];
    int32_t has_video; /* 120: 0 when the input has no video stream */
    uint8_t opaque1[12];
    float frame_rate; /* 136: video frames per second */
    uint8_t opaque2[40];
    int32_t has_audio;   /* 180: nonzero when the input has an audio stream */
    int32_t sample_rate; /* 184: audio sample rate in Hz */
    uint8_t opaque3[4];
} FFT_MediaInfo;

/* 0 when `info` has been filled; any other value: no information. */
typedef int32_t(FFM_CALL *FFT_GetMediaInfoProc)(const char *in_path, FFT_MediaInfo *info);
/* Runs the transcoder command line argv[0..argc-1] and returns when it has
 * ended, calling `relay` with `record` while it runs. The reports 1 and 3 mean
 * something to the bridge (see ffm_bridge.h). */
typedef int32_t(FFM_CALL *FFT_TransRunProc)(FFM_RelayProc relay, FFM_TransProgress *record,
                                            int32_t argc, char **argv);
/* Makes a running FFT_TransRun of the same loaded library end. */
typedef int32_t(FFM_CALL *FFT_TransCancelProc)(void);

#define FFT_GET_MEDIA_INFO_NAME "FFT_GetMediaInfo"
#define FFT_TRANS_RUN_NAME "FFT_TransRun"
#define FFT_TRANS_CANCEL_NAME "FFT_TransCancel"

/* ---- "ffmpeg-0.dll": parameter-record transcoder ------------------------ */

/* Transcode parameters, 56 bytes, zero-filled before the fields are set. */
typedef struct FFM_TransParam {
    int32_t value;        /*  0: the caller's number, passed through */
    int32_t mode;         /*  4: 2 a video file, 1 a still picture */
    int32_t image_value;  /*  8: the caller's number in mode 1, else 0 */
    char target[8];       /* 12: "pal-dvd" and its terminator */
    uint8_t reserved[36]; /* 20: zero */
} FFM_TransParam;

enum { FFM_TRANS_MODE_IMAGE = 1, FFM_TRANS_MODE_VIDEO = 2 };

/* The first argument of each entry point is always 0. */
typedef int32_t(FFM_CALL *FFM_SetFrameProcCallbackProc)(int32_t zero, void *frame_proc,
                                                        intptr_t user, intptr_t frame_proc_arg);
typedef int32_t(FFM_CALL *FFM_SetProgressCallback2Proc)(int32_t zero, FFM_RelayProc relay,
                                                        FFM_TransProgress *record);
/* Returns when the transcode has ended; `last` is always 0. */
typedef int32_t(FFM_CALL *FFM_TranscodeProc)(int32_t zero, const char *in_path,
                                             const char *out_path, FFM_TransParam *param,
                                             int32_t last);

#define FFM_SET_FRAME_PROC_CALLBACK_NAME "FFM_SetFrameProcCallback"
#define FFM_SET_PROGRESS_CALLBACK2_NAME "FFM_SetProgressCallback2"
#define FFM_TRANSCODE_NAME "FFM_Transcode"

#ifdef __cplusplus
}
#endif

#endif /* FFM_SIBLING_H */
