// Reading the input's video frames: decode, scale to the output picture, and
// turn it by the chosen rotation.
#include "common/ffm_guard.h"
#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"

namespace {

// Which planes a rotation moves, by output pixel format.
enum class RotGroup { none, bits16, bits32, yuv444p };

RotGroup rotation_group(int32_t pixfmt) {
    switch (pixfmt) {
        case FFM_PIXFMT_YUYV422:
        case FFM_PIXFMT_UYVY422:
        case FFM_PIXFMT_RGB565LE:
        case FFM_PIXFMT_BGR565LE:
            return RotGroup::bits16;
        case FFM_PIXFMT_RGBA:
        case FFM_PIXFMT_BGRA:
            return RotGroup::bits32;
        case FFM_PIXFMT_YUV444P:
            return RotGroup::yuv444p;
        default:
            return RotGroup::none;
    }
}

bool rotates(const FFM_EasyObj *obj) {
    const uint32_t mode = static_cast<uint32_t>(obj->rotate);
    return mode >= 1 && mode <= 3 && rotation_group(obj->out_pixfmt) != RotGroup::none;
}

// The rotated picture must have been made for the output size in force now;
// otherwise the rotation would write beyond it.
bool rotation_target_fits(const FFM_EasyObj *obj) {
    const AVFrame *r = obj->rot_picture;
    if (!r || !obj->rotate_fn) return false;
    const bool quarter = obj->rotate == FFM_ROTATE_LEFT90 || obj->rotate == FFM_ROTATE_RIGHT90;
    const int32_t w = quarter ? obj->out_height : obj->out_width;
    const int32_t h = quarter ? obj->out_width : obj->out_height;
    return r->width == w && r->height == h &&
           r->format == ffm::pixfmt_from_interface(obj->out_pixfmt);
}

bool output_fits(const FFM_EasyObj *obj) {
    const AVFrame *o = obj->out_picture;
    return o && o->width == obj->out_width && o->height == obj->out_height &&
           o->format == ffm::pixfmt_from_interface(obj->out_pixfmt);
}

}  // namespace

int32_t prvFFM_DEC_ReadFrame(FFM_EasyObj *obj, AVFrame **frame, int32_t *width, int32_t *height,
                             int32_t *pixfmt) {
    if (!obj->inctx || !obj->dec_ctx || !obj->dec_frame || !obj->packet) return 1;
    AVFrame *f = obj->dec_frame;
    av_frame_unref(f);
    obj->frame_finished = 0;
    while (!obj->dec_eof) {
        const int got = avcodec_receive_frame(obj->dec_ctx, f);
        if (got == 0) {
            obj->frame_finished = 1;
            *frame = f;
            *width = f->width;
            *height = f->height;
            *pixfmt = f->format;  // an AVPixelFormat: this stays inside the engine
            return 0;
        }
        // Once drained, whatever the decoder answers but a frame is the end.
        if (got == AVERROR_EOF || obj->dec_draining) {
            obj->dec_eof = 1;
            break;
        }
        // EAGAIN, or an error on a broken frame (dropped): the decoder wants input.
        if (av_read_frame(obj->inctx, obj->packet) < 0) {
            // End of input (or a read error): tell the decoder, so that it hands
            // out the frames it still holds back.
            avcodec_send_packet(obj->dec_ctx, nullptr);
            obj->dec_draining = 1;
            continue;
        }
        // Other streams' packets are dropped; a packet that fails to decode is
        // dropped too, and reading goes on.
        if (obj->packet->stream_index == obj->video_index)
            avcodec_send_packet(obj->dec_ctx, obj->packet);
        av_packet_unref(obj->packet);
    }
    return 1;
}

int32_t prvFFM_DEC_ReadVideoFrame(FFM_EasyObj *obj, AVFrame **picture, int32_t *width,
                                  int32_t *height, int32_t *pixfmt) {
    // Refuse before consuming input when there is nothing to write into.
    if (!output_fits(obj)) return 1;
    const bool rotate = rotates(obj);
    if (rotate && !rotation_target_fits(obj)) return 1;

    AVFrame *frame = nullptr;
    int32_t fw = 0, fh = 0, ffmt = 0;
    if (prvFFM_DEC_ReadFrame(obj, &frame, &fw, &fh, &ffmt) != 0) return 1;

    // The scaler follows its source: a frame of another size or pixel format
    // than the last one gets a scaler made for it (the cached call returns the
    // same context while nothing changes).
    AVFrame *out = obj->out_picture;
    obj->dec_sws = sws_getCachedContext(obj->dec_sws, fw, fh, static_cast<AVPixelFormat>(ffmt),
                                        out->width, out->height,
                                        static_cast<AVPixelFormat>(out->format), SWS_BICUBIC,
                                        nullptr, nullptr, nullptr);
    if (!obj->dec_sws) return 1;
    sws_scale(obj->dec_sws, frame->data, frame->linesize, 0, fh, out->data, out->linesize);
    av_frame_unref(frame);

    if (!rotate) {
        *picture = out;
        *width = obj->out_width;
        *height = obj->out_height;
        *pixfmt = obj->out_pixfmt;
        return 0;
    }

    AVFrame *rot = obj->rot_picture;
    int32_t size[2] = {0, 0};
    switch (rotation_group(obj->out_pixfmt)) {
        case RotGroup::bits16:
            obj->rotate_fn(out->data[0], obj->out_width, obj->out_height, rot->data[0], size, 16);
            break;
        case RotGroup::bits32:
            obj->rotate_fn(out->data[0], obj->out_width, obj->out_height, rot->data[0], size, 32);
            break;
        case RotGroup::yuv444p:
            for (int p = 0; p < 3; ++p)
                obj->rotate_fn(out->data[p], obj->out_width, obj->out_height, rot->data[p], size, 8);
            break;
        case RotGroup::none:
            break;
    }
    *picture = rot;
    *width = size[0];
    *height = size[1];
    *pixfmt = obj->out_pixfmt;
    return 0;
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyReadVideoFrame(FFM_EasyObj *obj, uint8_t **data,
                                                               int32_t *width, int32_t *height,
                                                               int32_t *pixfmt) {
    return ffm::guarded<int32_t>(1, [&] {
        if (!obj || !data || !width || !height || !pixfmt) return 1;
        AVFrame *picture = nullptr;
        int32_t w = 0, h = 0, f = 0;
        if (prvFFM_DEC_ReadVideoFrame(obj, &picture, &w, &h, &f) != 0) return 1;
        *data = picture->data[0];
        *width = w;
        *height = h;
        *pixfmt = f;
        return 0;
    });
}
