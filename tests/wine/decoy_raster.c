/* A raster library planted in the current directory: ZTRASTER under the
 * stand-in's file name. Loading it logs "load" beside it (double.log), which
 * the test reads as the plant having been loaded, and so having run. */
#include "tests/bridge/doubles/double_support.h"
#include "ztraster/ztraster.h"

ZT_EXPORTED int32_t ZT_CALL ZT_BitBlt(intptr_t dst, intptr_t dst_x, intptr_t dst_y,
                                      intptr_t dst_width, intptr_t dst_height, intptr_t dst_stride,
                                      intptr_t dst_bytes_per_pixel, const void *src, int32_t src_x,
                                      int32_t src_y, int32_t width, int32_t height,
                                      int32_t src_width, int32_t src_height, int32_t src_top_down,
                                      int32_t flags) {
    (void)dst, (void)dst_x, (void)dst_y, (void)dst_width, (void)dst_height, (void)dst_stride;
    (void)dst_bytes_per_pixel, (void)src, (void)src_x, (void)src_y, (void)width, (void)height;
    (void)src_width, (void)src_height, (void)src_top_down, (void)flags;
    double_log("decoy_blit", "%s", "-");
    return ZT_OK;
}
