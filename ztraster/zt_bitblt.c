/* ZT_BitBlt of the stand-in raster library: a clipped row copy between two
 * BGRA buffers. */
#include "ztraster/ztraster.h"

#include <stddef.h>
#include <string.h>

enum { kBytesPerPixel = 4 };

/* One rectangle copy, every value already checked to fit 32 bits, so that
 * the 64-bit arithmetic below cannot overflow. */
typedef struct Copy {
    int64_t src_x, src_y, dst_x, dst_y, width, height;
} Copy;

#if INTPTR_MAX > INT32_MAX
static int fits_int32(intptr_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
#else
/* Pointer-sized values are 32 bits wide here: every one fits. */
static int fits_int32(intptr_t v) {
    (void)v;
    return 1;
}
#endif

static int64_t min64(int64_t a, int64_t b) { return a < b ? a : b; }

/* Moves the left or top edge of the area inwards by `cut` pixels (if
 * positive) on both sides of the copy. */
static void cut_leading(int64_t *src, int64_t *dst, int64_t *extent, int64_t cut) {
    if (cut <= 0) return;
    *src += cut;
    *dst += cut;
    *extent -= cut;
}

/* Cuts the area to lie within the source (sw x sh) and the destination
 * (dw x dh). */
static void clip(Copy *c, int64_t sw, int64_t sh, int64_t dw, int64_t dh) {
    cut_leading(&c->src_x, &c->dst_x, &c->width, -c->src_x);
    cut_leading(&c->src_y, &c->dst_y, &c->height, -c->src_y);
    cut_leading(&c->src_x, &c->dst_x, &c->width, -c->dst_x);
    cut_leading(&c->src_y, &c->dst_y, &c->height, -c->dst_y);
    c->width = min64(c->width, min64(sw - c->src_x, dw - c->dst_x));
    c->height = min64(c->height, min64(sh - c->src_y, dh - c->dst_y));
}

ZT_EXPORTED int32_t ZT_CALL ZT_BitBlt(intptr_t dst, intptr_t dst_x, intptr_t dst_y,
                                      intptr_t dst_width, intptr_t dst_height, intptr_t dst_stride,
                                      intptr_t dst_bytes_per_pixel, const void *src, int32_t src_x,
                                      int32_t src_y, int32_t width, int32_t height,
                                      int32_t src_width, int32_t src_height, int32_t src_top_down,
                                      int32_t flags) {
    if (!dst || !src || flags != 0 || dst_bytes_per_pixel != kBytesPerPixel) return ZT_REFUSED;
    if (!fits_int32(dst_x) || !fits_int32(dst_y) || !fits_int32(dst_width) ||
        !fits_int32(dst_height) || !fits_int32(dst_stride))
        return ZT_REFUSED;
    if (dst_width < 0 || dst_height < 0 || width < 0 || height < 0 || src_width < 0 ||
        src_height < 0)
        return ZT_REFUSED;
    if ((int64_t)dst_stride < (int64_t)dst_width * kBytesPerPixel) return ZT_REFUSED;

    Copy c = {src_x, src_y, dst_x, dst_y, width, height};
    clip(&c, src_width, src_height, dst_width, dst_height);
    if (c.width <= 0 || c.height <= 0) return ZT_OK;

    const uint8_t *from = (const uint8_t *)src;
    uint8_t *to = (uint8_t *)dst;
    const int64_t src_stride = (int64_t)src_width * kBytesPerPixel;
    for (int64_t row = 0; row < c.height; ++row) {
        const int64_t y = c.src_y + row;
        /* A bottom-up source keeps its top row last in memory. */
        const int64_t src_row = src_top_down ? y : (int64_t)src_height - 1 - y;
        memcpy(to + (c.dst_y + row) * (int64_t)dst_stride + c.dst_x * kBytesPerPixel,
               from + src_row * src_stride + c.src_x * kBytesPerPixel,
               (size_t)(c.width * kBytesPerPixel));
    }
    return ZT_OK;
}
