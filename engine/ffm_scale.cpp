// Scaling into the library's packed pictures.
#include "engine/ffm_scale.h"

#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace ffm {

FramePtr packed_picture(AVPixelFormat fmt, int w, int h, bool zeroed) {
    // align 1: rows packed at width x bytes per pixel, planes back to back.
    const int size = av_image_get_buffer_size(fmt, w, h, 1);
    if (size <= 0) return nullptr;
    FramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    // The scaler's vector code writes whole blocks and may run a few bytes past
    // the end of the last packed row (up to 10 measured with FFmpeg 5.1); the
    // slack keeps those writes inside the buffer. It is not part of the picture.
    constexpr size_t kScalerSlack = 64;
    const size_t bytes = static_cast<size_t>(size) + kScalerSlack;
    frame->buf[0] = zeroed ? av_buffer_allocz(bytes) : av_buffer_alloc(bytes);
    if (!frame->buf[0] ||
        av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, fmt, w, h, 1) < 0)
        return nullptr;
    frame->format = fmt;
    frame->width = w;
    frame->height = h;
    return frame;
}

bool cache_scaler(ScalerPtr &sws, int src_w, int src_h, AVPixelFormat src_fmt, const AVFrame *dst) {
    // The context is released first because sws_getCachedContext takes it over: it either returns
    // the same one or frees it and makes another. Keeping it in the pointer would free it twice.
    // On failure the pointer is left empty.
    sws.reset(sws_getCachedContext(sws.release(), src_w, src_h, src_fmt, dst->width, dst->height,
                                   static_cast<AVPixelFormat>(dst->format), SWS_BICUBIC, nullptr,
                                   nullptr, nullptr));
    return sws != nullptr;
}

bool scaler_can_write(const AVFrame *pic) {
    for (int p = 0; p < AV_NUM_DATA_POINTERS && pic->data[p]; ++p)
        if (pic->linesize[p] % kScalerAlign != 0 ||
            reinterpret_cast<uintptr_t>(pic->data[p]) % kScalerAlign != 0)
            return false;
    return true;
}

AVFrame *scaler_target(AVFrame *dst, FramePtr *stand_in) {
    if (scaler_can_write(dst)) return dst;
    const AVFrame *kept = stand_in->get();
    if (kept && kept->width == dst->width && kept->height == dst->height &&
        kept->format == dst->format)
        return stand_in->get();
    stand_in->reset();
    FramePtr s(av_frame_alloc());
    if (!s) return nullptr;
    s->width = dst->width;
    s->height = dst->height;
    s->format = dst->format;
    // The buffer is laid out from the width, height and format, which must therefore be set before
    // this call.
    if (av_frame_get_buffer(s.get(), kScalerAlign) < 0) return nullptr;
    *stand_in = std::move(s);
    return stand_in->get();
}

AVFrame *scale_to_target(SwsContext *sws, const uint8_t *const src[], const int src_linesize[],
                         int h, AVFrame *dst, FramePtr *stand_in) {
    AVFrame *target = scaler_target(dst, stand_in);
    // sws_scale returns the number of rows written, so zero counts as failure as well as a
    // negative error.
    if (!target || sws_scale(sws, src, src_linesize, 0, h, target->data, target->linesize) <= 0)
        return nullptr;
    return target;
}

bool scale_into(SwsContext *sws, const uint8_t *const src[], const int src_linesize[], int h,
                AVFrame *dst, FramePtr *stand_in) {
    const AVFrame *target = scale_to_target(sws, src, src_linesize, h, dst, stand_in);
    if (!target) return false;
    if (target != dst)
        av_image_copy(dst->data, dst->linesize, const_cast<const uint8_t **>(target->data),
                      target->linesize, static_cast<AVPixelFormat>(dst->format), dst->width,
                      dst->height);
    return true;
}

void follow_colour_tags(SwsContext *sws, const AVFrame *frame) {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
    // RGB input has no YUV matrix to follow, and an unknown format gives no descriptor; both leave
    // the scaler as it is.
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB)) return;

    int *src_table = nullptr, *dst_table = nullptr;
    int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(sws, &src_table, &src_range, &dst_table, &dst_range, &brightness,
                                 &contrast, &saturation) < 0)
        return;
    // sws_getCoefficients maps unknown and unsupported matrices to BT.601.
    const int *want_table = sws_getCoefficients(tag_value(frame->colorspace));
    int want_range = src_range;  // untagged: what the pixel format implies
    const int range = tag_value(frame->color_range);
    if (range == AVCOL_RANGE_JPEG) want_range = 1;
    if (range == AVCOL_RANGE_MPEG) want_range = 0;
    // The tables are compared by their four coefficients, not by address. A frame tagged BT.709 on
    // a scaler reading BT.601 differs here and goes on to the update, while one whose matrix and
    // range both match returns.
    if (want_range == src_range && std::memcmp(src_table, want_table, 4 * sizeof(int)) == 0) return;
    // Output range, brightness, contrast and saturation go back as they were read, since this call
    // sets them all together.
    sws_setColorspaceDetails(sws, want_table, want_range, want_table, dst_range, brightness,
                             contrast, saturation);
}

}  // namespace ffm
