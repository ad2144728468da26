/*
 * Takes the place of the drawing call: ZT_BitBlt keeps its arguments and a heap copy of the source
 * picture in one static record, which tests then count, read and clear. Each call replaces the
 * record, so pixels reached through zt_recorder_last last only until the next call or reset.
 */
#include "tests/plugin/blit_recorder.h"

#include <stdlib.h>
#include <string.h>

#include "ztraster/ztraster.h"

static int32_t g_count;
static ZtRecordedCall g_last;

/* Zeroing after the free leaves pixels null, so forgetting twice in a row is harmless. */
static void forget_last(void) {
    free(g_last.pixels);
    memset(&g_last, 0, sizeof g_last);
}

void zt_recorder_reset(void) {
    forget_last();
    g_count = 0;
}

int32_t zt_recorder_count(void) { return g_count; }

const ZtRecordedCall *zt_recorder_last(void) { return g_count ? &g_last : NULL; }

ZT_EXPORTED int32_t ZT_CALL ZT_BitBlt(intptr_t dst, intptr_t dst_x, intptr_t dst_y,
                                      intptr_t dst_width, intptr_t dst_height, intptr_t dst_stride,
                                      intptr_t dst_bytes_per_pixel, const void *src, int32_t src_x,
                                      int32_t src_y, int32_t width, int32_t height,
                                      int32_t src_width, int32_t src_height, int32_t src_top_down,
                                      int32_t flags) {
    forget_last();
    const intptr_t host[7] = {
        dst, dst_x, dst_y, dst_width, dst_height, dst_stride, dst_bytes_per_pixel};
    const int32_t numbers[8] = {src_x,     src_y,      width,        height,
                                src_width, src_height, src_top_down, flags};
    memcpy(g_last.host, host, sizeof host);
    memcpy(g_last.numbers, numbers, sizeof numbers);
    g_last.source = src;
    if (src && src_width > 0 && src_height > 0) {
        /* Four bytes a pixel, with no row padding. The casts come first so that the product is not
           computed in 32-bit int. */
        g_last.pixel_bytes = (size_t)src_width * (size_t)src_height * 4;
        g_last.pixels = malloc(g_last.pixel_bytes);
        if (g_last.pixels) memcpy(g_last.pixels, src, g_last.pixel_bytes);
    }
    ++g_count;
    return ZT_OK;
}
