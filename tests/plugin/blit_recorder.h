/* A test build of ZTRASTER whose ZT_BitBlt draws nothing and records its
 * arguments and a copy of the source picture instead. It carries the same
 * library name as the stand-in, so a plug-in loaded after it binds to it. */
#ifndef FFM_TESTS_BLIT_RECORDER_H
#define FFM_TESTS_BLIT_RECORDER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZtRecordedCall {
    intptr_t host[7];   /* arguments 1..7 */
    const void *source; /* argument 8 */
    int32_t numbers[8]; /* arguments 9..16 */
    uint8_t *pixels;    /* copy of the source: numbers[4] * numbers[5] * 4 bytes */
    size_t pixel_bytes;
} ZtRecordedCall;

typedef int32_t (*ZtRecorderCountProc)(void);
typedef const ZtRecordedCall *(*ZtRecorderLastProc)(void);
typedef void (*ZtRecorderResetProc)(void);

/* Number of ZT_BitBlt calls since the last reset. */
__attribute__((visibility("default"))) int32_t zt_recorder_count(void);
/* The latest call, or null when there was none since the last reset. */
__attribute__((visibility("default"))) const ZtRecordedCall *zt_recorder_last(void);
/* Forgets every call. */
__attribute__((visibility("default"))) void zt_recorder_reset(void);

#ifdef __cplusplus
}
#endif

#endif
