/*
 * ztraster.h - the host's raster library, as far as the plug-in uses it
 * (plain C).
 *
 * This folder builds a small stand-in of the host's ZTRASTER library so that
 * the plug-in can be exercised without the host. A real host ships its own
 * ZTRASTER with the same entry point; the plug-in only needs it to copy a
 * top-down BGRA picture into the host's picture, and loads it for each render
 * by its full path, from its own folder or the application's.
 *
 * The stand-in's destination is a plain BGRA buffer in memory, described by the
 * seven host values that the plug-in's RenderFrame slot passes through
 * unchanged, under the same names (the slot takes `dst` last):
 *
 *   argument  name                 meaning
 *   1         dst                  address of the destination's top-left pixel
 *   2         dst_x                destination column of the copied area's left edge
 *   3         dst_y                destination row of the copied area's top edge
 *   4         dst_width            destination width in pixels
 *   5         dst_height           destination height in rows
 *   6         dst_stride           bytes from one destination row start to the next
 *   7         dst_bytes_per_pixel  destination bytes per pixel; only 4 (BGRA) is drawn
 *
 * x and y may be negative or beyond the destination: whatever falls outside
 * the destination is cut off. Position, size and stride values must fit a
 * 32-bit signed integer.
 */
#ifndef ZTRASTER_H
#define ZTRASTER_H

#include <stdint.h>

#if defined(_WIN32)
#  define ZT_CALL __cdecl
#  if defined(ZT_BUILDING_LIBRARY)
#    define ZT_EXPORTED __declspec(dllexport)
#  else
#    define ZT_EXPORTED __declspec(dllimport)
#  endif
#else
#  define ZT_CALL
#  define ZT_EXPORTED __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Results of ZT_BitBlt. */
enum {
    ZT_OK = 0,     /* copied; an area wholly outside the destination copies nothing */
    ZT_REFUSED = 1 /* an argument is out of range; nothing was written */
};

/*
 * Copies the area (src_x, src_y, width x height) of a BGRA source picture to
 * (dst_x, dst_y) of the destination, clipped to both pictures. Bytes outside
 * the copied area, row padding included, are never written.
 *
 * dst .. dst_bytes_per_pixel  the destination, as in the table above.
 * src                         the source's first pixel; rows packed at
 *                             src_width * 4 bytes.
 * src_x, src_y                top-left of the copied area in the source.
 * width, height               size of the copied area.
 * src_width, src_height       size of the whole source picture.
 * src_top_down                nonzero: the first row in memory is the top row;
 *                             0: the first row in memory is the bottom row.
 * flags                       reserved, 0.
 *
 * ZT_REFUSED when dst or src is null, the destination is not 4 bytes per pixel,
 * a size is negative, the stride is smaller than dst_width * 4, a value does
 * not fit 32 bits, or flags is not 0.
 */
ZT_EXPORTED int32_t ZT_CALL ZT_BitBlt(intptr_t dst, intptr_t dst_x, intptr_t dst_y,
                                      intptr_t dst_width, intptr_t dst_height, intptr_t dst_stride,
                                      intptr_t dst_bytes_per_pixel, const void *src, int32_t src_x,
                                      int32_t src_y, int32_t width, int32_t height,
                                      int32_t src_width, int32_t src_height, int32_t src_top_down,
                                      int32_t flags);

/* ZT_BitBlt's type, for a caller that takes the entry point by name. */
typedef int32_t(ZT_CALL *ZT_BitBltProc)(intptr_t dst, intptr_t dst_x, intptr_t dst_y,
                                        intptr_t dst_width, intptr_t dst_height,
                                        intptr_t dst_stride, intptr_t dst_bytes_per_pixel,
                                        const void *src, int32_t src_x, int32_t src_y,
                                        int32_t width, int32_t height, int32_t src_width,
                                        int32_t src_height, int32_t src_top_down, int32_t flags);

/* The library's file name and the entry point's. */
#define ZT_LIBRARY_FILE_NAME "ZTRASTER.dll" /* ZTRASTER.so on POSIX systems */
#define ZT_BITBLT_NAME "ZT_BitBlt"

#ifdef __cplusplus
}
#endif

#endif /* ZTRASTER_H */
