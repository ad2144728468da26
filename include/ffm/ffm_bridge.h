/*
 * ffm_bridge.h - the external transcoder bridge (plain C).
 *
 * Whole-file transcodes are handed to one of two sibling transcoder
 * libraries, loaded by file name at the start of each call and released
 * before the call returns:
 *   - "ffmpeg-0-11.dll" (".so" on POSIX) takes a transcoder command line:
 *     FFM_TranscodeVideoByFile and FFM_TranscodeStop;
 *   - "ffmpeg-0.dll" takes a parameter record for the "pal-dvd" target:
 *     FFM_TranscodeDVDModeVideoByFile and FFM_TranscodeVideoFromImage.
 * A sibling is looked for in the directory that holds this library first,
 * then through the system's standard search, never in the current directory.
 *
 * Results of every transcoding export: 1 when the sibling reports 1, 2 when
 * it reports 3, and 0 for any other report and whenever the call is refused
 * or the sibling (or one of its required entry points) cannot be loaded.
 *
 * Paths: narrow strings in the conversion code page, owned by the caller and
 * only read during the call. A path holding a control character is refused
 * (result 0). A path that a transcoder's command line would read as an option
 * (leading "-") or as a protocol URL (a run of letters, digits, "+", "-" or
 * "." followed by ":" or ",", as in "concat:a|b" or "tcp:host") reaches the
 * sibling as "file:" followed by the path, which names the same plain file;
 * other paths reach it unchanged.
 *
 * Threads: every export blocks its calling thread until the transcode ends.
 * Progress callbacks are made from inside that call, on whatever thread the
 * sibling uses. FFM_TranscodeStop is meant for another thread.
 * "ffmpeg-0.dll" keeps its callback registrations process-wide between
 * calls, so calls through it take turns: FFM_TranscodeDVDModeVideoByFile and
 * FFM_TranscodeVideoFromImage hold their registrations and transcode
 * together, and a second such call from another thread waits until the first
 * has returned. One made from inside a running one on its thread (from a
 * progress callback) would wait for itself: it returns 0 at once.
 */
#ifndef FFM_BRIDGE_H
#define FFM_BRIDGE_H

#include <stdint.h>

#include "ffm/ffm_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Progress callback. The sibling's four progress values, first to fourth in
 * the order the sibling passes them, arrive as 0, the third, the fourth, the
 * first and the second, then the caller's user value. The result goes back
 * to the sibling unchanged; what it means is the sibling's affair. */
typedef int32_t(FFM_CALL *FFM_TransProgressProc)(int32_t zero, int32_t third, int32_t fourth,
                                                 int32_t first, int32_t second, intptr_t user);

/* Progress record: built by each transcoding export in its own stack frame
 * and handed to the sibling as an opaque pointer, valid until the export
 * returns. 12 bytes in a 32-bit build. */
typedef struct FFM_TransProgress {
    int32_t reserved;           /* 0: always 0, nobody reads it */
    intptr_t user;              /* 4: handed back as the callback's last argument */
    FFM_TransProgressProc proc; /* 8: the caller's callback */
} FFM_TransProgress;

/* Converts `in_path` into `out_path` (MPEG-2 video, AAC audio, de-interlaced)
 * through "ffmpeg-0-11.dll". `width` and `height` are the input picture's size
 * before rotation; pictures wider than 1920 are scaled down to 1920 wide, and
 * the output size is kept within 1920 x 1080 in multiples of 16. `rotate` is
 * 0 (none), 1 (a quarter turn counter-clockwise), 2 (a half turn) or 3 (a
 * quarter turn clockwise); any other value leaves the size and orientation to
 * the transcoder. The two reserved arguments are not read.
 *
 * Returns the bridge result (above); also 1 without any transcode when the
 * sibling reports that the input has no video, and 0 when either path is
 * longer than 255 bytes in the form the sibling would receive.
 * `progress_proc` may be NULL: progress is then not reported. */
FFM_API int32_t FFM_CALL FFM_TranscodeVideoByFile(const char *out_path, int32_t width,
                                                  int32_t height, const char *in_path,
                                                  int32_t rotate, intptr_t reserved6,
                                                  FFM_TransProgressProc progress_proc,
                                                  intptr_t reserved8, intptr_t user);

/* Asks a running FFM_TranscodeVideoByFile (of any thread) to end early; with
 * none running the sibling is merely asked to cancel nothing. Returns 0 when
 * "ffmpeg-0-11.dll" cannot be loaded, otherwise the platform's result of
 * releasing it again (nonzero on success), whether or not the sibling has a
 * cancel entry point. */
FFM_API int32_t FFM_CALL FFM_TranscodeStop(void);

/* Converts `in_path` into `out_path` for the "pal-dvd" target through
 * "ffmpeg-0.dll" (mode 2). `value` is passed through in the parameter
 * record. `frame_proc` (NULL included), `user` and `frame_proc_arg` are
 * registered unchanged as the sibling's frame-processing callback; its
 * signature is the sibling's. Returns the bridge result (above). */
FFM_API int32_t FFM_CALL FFM_TranscodeDVDModeVideoByFile(const char *out_path, const char *in_path,
                                                         int32_t value, intptr_t frame_proc_arg,
                                                         FFM_TransProgressProc progress_proc,
                                                         void *frame_proc, intptr_t user);

/* Writes a black 24-bit picture of `width` x `height` as "transtemp.bmp" into
 * the application's directory and converts it into `out_path` for the
 * "pal-dvd" target through "ffmpeg-0.dll" (mode 1). `value` and `image_value`
 * are passed through in the parameter record; the callbacks as for
 * FFM_TranscodeDVDModeVideoByFile. The bitmap stays on disk afterwards and is
 * overwritten by the next call (calls take turns: see Threads above).
 *
 * Returns the bridge result (above); 0 without writing anything when the
 * application's directory cannot be found or the bitmap's path would not fit
 * in 260 UTF-16 units, when `width` or `height` is below 1 or the file would
 * exceed 2 GiB, and 0 without a transcode when the bitmap cannot be written
 * completely. */
FFM_API int32_t FFM_CALL FFM_TranscodeVideoFromImage(const char *out_path, int32_t width,
                                                     int32_t height, int32_t value,
                                                     int32_t image_value, intptr_t frame_proc_arg,
                                                     FFM_TransProgressProc progress_proc,
                                                     void *frame_proc, intptr_t user);

#ifdef __cplusplus
}
#endif

#endif /* FFM_BRIDGE_H */
