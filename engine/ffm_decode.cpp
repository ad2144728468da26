// Reading the input's video frames: decode, scale to the output picture, and
// turn it by the chosen rotation.
//
// Decoding runs FFmpeg's send/receive loop: packets of the first video stream
// go to the decoder until it gives a frame; at the end of the input the
// decoder is drained, so the frames it holds back are delivered too.
//
// The first read takes a shortcut. A decoder that reorders frames (B-frames)
// holds its first picture back until several packets are in, although that
// picture depends on the first packet alone. Told right after that packet that
// no more packets follow, the decoder gives the same picture at once, which
// saves decoding the packets it was waiting for (most of the cost of a
// first-frame grab on H.264 and HEVC). The decoder is then drained, so the
// next read restarts it: flush, send the first packet again, and drop the
// repeated first picture. Every frame is still delivered once, in order.
#include <cstring>

#include "common/ffm_guard.h"
#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"
#include "engine/ffm_scale.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

// ---- Packets and frames ----------------------------------------------------

// Reads until `packet` holds a packet of the video stream; other streams'
// packets are dropped. False at the end of the input or on a read error
// (the packet is then empty).
bool read_video_packet(FFM_EasyObj *obj) {
    if (obj->dec_pending) {  // read by the open, which found the stream by it
        obj->dec_pending = 0;
        return true;
    }
    while (av_read_frame(obj->inctx, obj->packet) >= 0) {
        if (obj->packet->stream_index == obj->video_index) return true;
        av_packet_unref(obj->packet);
    }
    return false;
}

// Sends a packet to the decoder. Once it has seen the stream's first packet it
// reports the reference pictures the stream declares; a stream whose pictures
// would not fit the decoder's memory budget ends there, as at the end of the
// input.
int send_packet(FFM_EasyObj *obj, const AVPacket *pkt) {
    const int sent = avcodec_send_packet(obj->dec_ctx, pkt);
    if (!ffm::budget::decoder_pictures_fit(obj->dec_ctx)) {
        obj->dec_eof = 1;
        return AVERROR(ENOMEM);
    }
    return sent;
}

void start_draining(FFM_EasyObj *obj) {
    avcodec_send_packet(obj->dec_ctx, nullptr);
    obj->dec_draining = 1;
}

// Gives the decoder its next packet, or tells it that the input has ended.
// A packet that fails to decode is dropped, and reading goes on.
void feed_decoder(FFM_EasyObj *obj) {
    if (!read_video_packet(obj)) {
        start_draining(obj);
        return;
    }
    send_packet(obj, obj->packet);
    av_packet_unref(obj->packet);
}

// The decoder's next frame into `f`, feeding it packets as it asks for them.
// False once it has given out everything.
bool next_decoded_frame(FFM_EasyObj *obj, AVFrame *f) {
    while (!obj->dec_eof) {
        const int got = avcodec_receive_frame(obj->dec_ctx, f);
        if (got == 0) return true;
        // Once drained, whatever the decoder answers but a frame is the end.
        if (got == AVERROR_EOF || obj->dec_draining) {
            obj->dec_eof = 1;
            break;
        }
        // EAGAIN, or an error on a broken frame (dropped): it wants input.
        feed_decoder(obj);
    }
    return false;
}

// ---- The early first picture -----------------------------------------------

// Whether draining the decoder right after `pkt`, the first video packet,
// gives the picture that normal decoding would deliver first.
bool early_picture_is_first(const FFM_EasyObj *obj, const AVPacket *pkt) {
    // Only a decoder that holds frames back has anything to gain.
    if (!(obj->dec_ctx->codec->capabilities & AV_CODEC_CAP_DELAY)) return false;
    // The picture must stand on this packet alone.
    if (!(pkt->flags & AV_PKT_FLAG_KEY) ||
        (pkt->flags & (AV_PKT_FLAG_DISCARD | AV_PKT_FLAG_CORRUPT)))
        return false;
    // Field-coded video may carry half a frame per packet.
    const AVStream *st = obj->inctx->streams[obj->video_index];
    const AVFieldOrder order = st->codecpar->field_order;
    if (order != AV_FIELD_PROGRESSIVE && order != AV_FIELD_UNKNOWN) return false;
    // A picture shown before this one (a leading picture) would come first.
    if (pkt->pts != AV_NOPTS_VALUE && st->start_time != AV_NOPTS_VALUE && pkt->pts > st->start_time)
        return false;
    return true;
}

// A frame the decoder patched up (a missing field duplicated, concealed
// errors) is not what it would give with the following packets.
bool frame_is_clean(const AVFrame *f) {
    return !(f->flags & AV_FRAME_FLAG_CORRUPT) && f->decode_error_flags == 0;
}

// An interlaced picture of a stream whose field order nobody has told: its
// packet may have carried one field only.
bool may_be_half_a_frame(const FFM_EasyObj *obj, const AVFrame *f) {
    const AVStream *st = obj->inctx->streams[obj->video_index];
    return f->interlaced_frame && st->codecpar->field_order == AV_FIELD_UNKNOWN;
}

// The first read: sends the first video packet and, when the decoder holds its
// picture back and the shortcut is safe, drains it for that picture. True when
// `f` holds the first frame. On false the normal loop goes on from where this
// left off (restarting the decoder if it was drained).
bool first_frame_early(FFM_EasyObj *obj, AVFrame *f) {
    if (!read_video_packet(obj)) {
        start_draining(obj);
        return false;
    }
    const bool shortcut = early_picture_is_first(obj, obj->packet);
    if (send_packet(obj, obj->packet) < 0 || !shortcut) {
        av_packet_unref(obj->packet);
        return false;
    }
    if (avcodec_receive_frame(obj->dec_ctx, f) == 0) {  // no delay after all
        av_packet_unref(obj->packet);
        return true;
    }
    // Drain the decoder alone (the input goes on), and keep the packet: the
    // next read restarts the decoder with it.
    avcodec_send_packet(obj->dec_ctx, nullptr);
    obj->dec_restart = 1;
    if (avcodec_receive_frame(obj->dec_ctx, f) == 0) {
        if (frame_is_clean(f) && !may_be_half_a_frame(obj, f)) {
            obj->dec_skip = 1;
            obj->dec_skip_pts = f->pts;
            return true;
        }
        av_frame_unref(f);
    }
    return false;
}

// Puts the drained decoder back where it stood after the first packet.
void restart_decoder(FFM_EasyObj *obj) {
    obj->dec_restart = 0;
    avcodec_flush_buffers(obj->dec_ctx);
    avcodec_send_packet(obj->dec_ctx, obj->packet);
    av_packet_unref(obj->packet);
}

// After the restart the decoder gives the early picture again: drop that one,
// matched by timestamp (by place, the first frame, when one is unknown). A
// frame shown before it is still handed out; once a later frame comes, the
// repeat will not.
bool is_repeat_of_early_picture(FFM_EasyObj *obj, const AVFrame *f) {
    if (!obj->dec_skip) return false;
    const int64_t early = obj->dec_skip_pts;
    if (early == AV_NOPTS_VALUE || f->pts == AV_NOPTS_VALUE || f->pts == early) {
        obj->dec_skip = 0;
        return true;
    }
    if (f->pts > early) obj->dec_skip = 0;
    return false;
}

// ---- Scaling ---------------------------------------------------------------

}  // namespace

AVFrame *prvFFM_DEC_ScaleFrame(FFM_EasyObj *obj, const AVFrame *frame) {
    AVFrame *out = obj->out_picture;
    // The scaler follows its source: a frame of another size or pixel format
    // than the last one gets a scaler made for it (the cached call returns the
    // same context while nothing changes).
    obj->dec_sws = sws_getCachedContext(obj->dec_sws, frame->width, frame->height,
                                        static_cast<AVPixelFormat>(frame->format), out->width,
                                        out->height, static_cast<AVPixelFormat>(out->format),
                                        SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!obj->dec_sws) return nullptr;
    ffm::follow_colour_tags(obj->dec_sws, frame);
    AVFrame *target = ffm::scaler_target(out, &obj->dec_scaled);
    if (!target || sws_scale(obj->dec_sws, frame->data, frame->linesize, 0, frame->height,
                             target->data, target->linesize) <= 0)
        return nullptr;
    return target;
}

bool prvFFM_DEC_OutputFits(const FFM_EasyObj *obj) {
    const AVFrame *o = obj->out_picture;
    return o && o->width == obj->out_width && o->height == obj->out_height &&
           o->format == ffm::pixfmt_from_interface(obj->out_pixfmt) &&
           sws_isSupportedOutput(static_cast<AVPixelFormat>(o->format));
}

namespace {

// Scales `frame` into the output picture itself.
bool scale_into_output(FFM_EasyObj *obj, const AVFrame *frame) {
    AVFrame *out = obj->out_picture;
    const AVFrame *scaled = prvFFM_DEC_ScaleFrame(obj, frame);
    if (!scaled) return false;
    if (scaled != out)
        av_image_copy(out->data, out->linesize, const_cast<const uint8_t **>(scaled->data),
                      scaled->linesize, static_cast<AVPixelFormat>(out->format), out->width,
                      out->height);
    return true;
}

// ---- Rotation --------------------------------------------------------------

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

bool is_quarter_turn(int32_t mode) {
    return mode == FFM_ROTATE_LEFT90 || mode == FFM_ROTATE_RIGHT90;
}

bool rotates(const FFM_EasyObj *obj) {
    const uint32_t mode = static_cast<uint32_t>(obj->rotate);
    return mode >= 1 && mode <= 3 && rotation_group(obj->out_pixfmt) != RotGroup::none;
}

// The rotation routines step through rows of exactly `width` elements. A packed
// 4:2:2 row of odd width ends in half a pixel pair, so its rows are one element
// longer and cannot be turned that way.
bool rows_pack_into_elements(const FFM_EasyObj *obj) {
    if (obj->out_pixfmt != FFM_PIXFMT_YUYV422 && obj->out_pixfmt != FFM_PIXFMT_UYVY422) return true;
    const bool odd_width = obj->out_width % 2 != 0;
    const bool odd_rotated_width =
        (is_quarter_turn(obj->rotate) ? obj->out_height : obj->out_width) % 2 != 0;
    return !odd_width && !odd_rotated_width;
}

// The rotated picture must have been made for the output size and format in
// force now; otherwise the rotation would write beyond it.
bool rotation_target_fits(const FFM_EasyObj *obj) {
    const AVFrame *r = obj->rot_picture;
    if (!r || !obj->rotate_fn) return false;
    const bool quarter = is_quarter_turn(obj->rotate);
    const int32_t w = quarter ? obj->out_height : obj->out_width;
    const int32_t h = quarter ? obj->out_width : obj->out_height;
    return r->width == w && r->height == h &&
           r->format == ffm::pixfmt_from_interface(obj->out_pixfmt) && rows_pack_into_elements(obj);
}

// Turns the output picture into the rotated one; `size` gets the rotated size.
void rotate_output(FFM_EasyObj *obj, int32_t size[2]) {
    const AVFrame *out = obj->out_picture;
    AVFrame *rot = obj->rot_picture;
    switch (rotation_group(obj->out_pixfmt)) {
        case RotGroup::bits16:
            obj->rotate_fn(out->data[0], obj->out_width, obj->out_height, rot->data[0], size, 16);
            break;
        case RotGroup::bits32:
            obj->rotate_fn(out->data[0], obj->out_width, obj->out_height, rot->data[0], size, 32);
            break;
        case RotGroup::yuv444p:
            // Three full-size planes, each turned alike.
            for (int p = 0; p < 3; ++p)
                obj->rotate_fn(out->data[p], obj->out_width, obj->out_height, rot->data[p], size,
                               8);
            break;
        case RotGroup::none:
            break;
    }
}

}  // namespace

int32_t prvFFM_DEC_ReadFrame(FFM_EasyObj *obj, AVFrame **frame, int32_t *width, int32_t *height,
                             int32_t *pixfmt) {
    if (!obj->inctx || !obj->dec_ctx || !obj->dec_frame || !obj->packet) return 1;
    AVFrame *f = obj->dec_frame;
    bool got = obj->dec_held != 0;  // the open decoded the first frame already
    obj->dec_held = 0;
    if (!got) av_frame_unref(f);
    obj->frame_finished = 0;

    if (!got && !obj->dec_started) {
        obj->dec_started = 1;
        got = first_frame_early(obj, f);
    }
    if (!got && obj->dec_restart) restart_decoder(obj);
    while (!got && next_decoded_frame(obj, f)) {
        got = !is_repeat_of_early_picture(obj, f);
        if (!got) av_frame_unref(f);
    }
    if (!got) return 1;

    obj->frame_finished = 1;
    *frame = f;
    // The frame's own values: the decoder context may already describe a
    // later frame, and the scaler must read this one as it is.
    *width = f->width;
    *height = f->height;
    *pixfmt = f->format;  // an AVPixelFormat: this stays inside the engine
    return 0;
}

int32_t prvFFM_DEC_ReadVideoFrame(FFM_EasyObj *obj, AVFrame **picture, int32_t *width,
                                  int32_t *height, int32_t *pixfmt) {
    // Refuse before consuming input when there is nothing to write into.
    if (!prvFFM_DEC_OutputFits(obj)) return 1;
    const bool rotate = rotates(obj);
    if (rotate && !rotation_target_fits(obj)) return 1;

    AVFrame *frame = nullptr;
    int32_t fw = 0, fh = 0, ffmt = 0;
    if (prvFFM_DEC_ReadFrame(obj, &frame, &fw, &fh, &ffmt) != 0) return 1;
    const bool scaled = scale_into_output(obj, frame);
    av_frame_unref(frame);
    if (!scaled) return 1;

    int32_t size[2] = {obj->out_width, obj->out_height};
    if (rotate) rotate_output(obj, size);
    *picture = rotate ? obj->rot_picture : obj->out_picture;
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
        // From the progress callback: the loop holds the picture being read.
        if (obj->loop_running) return 1;
        ffm::budget::start_call(obj);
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
