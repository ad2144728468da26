/*
 * ffm_api.h - one-call entry points over the media engine (plain C).
 *
 * Results: FFM_GlobalInit, FFM_GlobalDeInit and FFM_Release always return 0;
 * FFM_DetectionClipInfo and FFM_GetBufferFromFile return 1 for success and 0
 * for failure.
 */
#ifndef FFM_API_H
#define FFM_API_H

#include <stdint.h>

#include "ffm/ffm_easy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Everything the library needs before the first input is opened. Always 0. */
FFM_API int32_t FFM_CALL FFM_GlobalInit(void);

/* Counterpart of FFM_GlobalInit; does nothing. Always 0. */
FFM_API int32_t FFM_CALL FFM_GlobalDeInit(void);

/* Same as FFM_easyInit. */
FFM_API FFM_EasyObj *FFM_CALL FFM_Create(void);

/* FFM_easyCleanup that also accepts NULL. Always 0. */
FFM_API int32_t FFM_CALL FFM_Release(FFM_EasyObj *obj);

/* Probes `path` and fills `info`. 1 when filled, 0 when the file is missing,
 * empty, not media, has no video stream or no decoder for it (`info` is then
 * left as it was). */
FFM_API int32_t FFM_CALL FFM_DetectionClipInfo(const char *path, FFM_ClipInfo *info);

/* Decodes the first video frame of `path` on the fresh object `obj` and hands
 * it out as top-down BGRA (pixel format 30), rows packed at width * 4 bytes.
 * `width`/`height` is the wanted size; -1 in either takes the stream's own
 * size. `rotate` is a rotation mode (FFM_ROTATE_*). The pixels belong to
 * `obj` and stay valid until it is released. 1 on success, 0 on failure
 * (out-values untouched); release `obj` in either case. */
FFM_API int32_t FFM_CALL FFM_GetBufferFromFile(FFM_EasyObj *obj, const char *path, uint8_t **pixels,
                                               int32_t width, int32_t height, int32_t *out_width,
                                               int32_t *out_height, int32_t rotate);

#ifdef __cplusplus
}
#endif

#endif /* FFM_API_H */
