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
#include "common/ffm_guard.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"
#include "engine/ffm_rotate.h"
#include "engine/ffm_scale.h"

namespace {

// ---- Packets and frames ----------------------------------------------------

// Reads until `packet` holds a packet of the video stream; other streams'
// packets are dropped. False at the end of the input or on a read error
// (the packet is then empty).
bool read_video_packet(ffm::DecoderSide &dec) {
    if (dec.read.pending) {  // read by the open, which found the stream by it
        dec.read.pending = 0;
        return true;
    }
    AVPacket *pkt = dec.packet.get();
    for (;;) {
        const int got = av_read_frame(dec.inctx.get(), pkt);
        if (got < 0) {
            if (got != AVERROR_EOF)
                ffm::diag::ffmpeg_failed(dec.inctx.get(), AV_LOG_ERROR, "reading a packet", got);
            return false;
        }
        if (pkt->stream_index == dec.video_index) return true;
        av_packet_unref(pkt);
    }
}

// Sends a packet to the decoder. The pictures the decoder will hold are
// counted before it decodes the packet (a keyframe may carry new parameter
// sets) and again from its own report after; a stream whose pictures would
// not fit the decoder's budget ends there, as at the end of the input.
int send_packet(ffm::DecoderSide &dec, const AVPacket *pkt) {
    AVCodecContext *ctx = dec.dec_ctx.get();
    ffm::budget::Verdict pictures = ffm::budget::decoder_pictures(ctx, pkt);
    int sent = AVERROR(ENOMEM);
    if (pictures.fits()) {
        sent = avcodec_send_packet(ctx, pkt);
        pictures = ffm::budget::decoder_pictures(ctx, nullptr);
    }
    if (!pictures.fits()) {
        dec.read.eof = 1;
        ffm::diag::budget_refused(ctx, pictures.refusal);
        return AVERROR(ENOMEM);
    }
    // A packet that fails to decode is dropped, and reading goes on.
    if (sent < 0) ffm::diag::ffmpeg_failed(ctx, AV_LOG_WARNING, "decoding a packet", sent);
    return sent;
}

// Tells the decoder that no packet follows, so that it gives out what it
// holds back.
void drain(ffm::DecoderSide &dec) {
    const int sent = avcodec_send_packet(dec.dec_ctx.get(), nullptr);
    if (sent < 0 && sent != AVERROR_EOF)
        ffm::diag::ffmpeg_failed(dec.dec_ctx.get(), AV_LOG_ERROR, "draining the decoder", sent);
}

void start_draining(ffm::DecoderSide &dec) {
    drain(dec);
    dec.read.draining = 1;
}

// Gives the decoder its next packet, or tells it that the input has ended. A
// call whose budget is spent (its processor time above all: decoding reads
// no input) gets no more packets either: the decoder gives out what it holds.
void feed_decoder(ffm::DecoderSide &dec) {
    if (ffm::budget::interrupted(dec.inctx.get()) || !read_video_packet(dec)) {
        start_draining(dec);
        return;
    }
    send_packet(dec, dec.packet.get());
    av_packet_unref(dec.packet.get());
}

// The decoder's next frame into `f`, feeding it packets as it asks for them.
// False once it has given out everything.
bool next_decoded_frame(ffm::DecoderSide &dec, AVFrame *f) {
    while (!dec.read.eof) {
        const int got = avcodec_receive_frame(dec.dec_ctx.get(), f);
        if (got == 0) return true;
        // Once drained, whatever the decoder answers but a frame is the end.
        if (got == AVERROR_EOF || dec.read.draining) {
            dec.read.eof = 1;
            break;
        }
        // EAGAIN, or an error on a broken frame (dropped): it wants input.
        if (got != AVERROR(EAGAIN))
            ffm::diag::ffmpeg_failed(dec.dec_ctx.get(), AV_LOG_WARNING, "decoding a frame", got);
        feed_decoder(dec);
    }
    return false;
}

// ---- The early first picture -----------------------------------------------

// Whether draining the decoder right after `pkt`, the first video packet,
// gives the picture that normal decoding would deliver first.
bool early_picture_is_first(const ffm::DecoderSide &dec, const AVPacket *pkt) {
    // Only a decoder that holds frames back has anything to gain.
    if (!(dec.dec_ctx->codec->capabilities & AV_CODEC_CAP_DELAY)) return false;
    // The picture must stand on this packet alone.
    if (!(pkt->flags & AV_PKT_FLAG_KEY) ||
        (pkt->flags & (AV_PKT_FLAG_DISCARD | AV_PKT_FLAG_CORRUPT)))
        return false;
    // Field-coded video may carry half a frame per packet.
    const AVStream *st = dec.inctx->streams[dec.video_index];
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
bool may_be_half_a_frame(const ffm::DecoderSide &dec, const AVFrame *f) {
    const AVStream *st = dec.inctx->streams[dec.video_index];
    return f->interlaced_frame && st->codecpar->field_order == AV_FIELD_UNKNOWN;
}

// The first read: sends the first video packet and, when the decoder holds its
// picture back and the shortcut is safe, drains it for that picture. True when
// `f` holds the first frame. On false the normal loop goes on from where this
// left off (restarting the decoder if it was drained).
bool first_frame_early(ffm::DecoderSide &dec, AVFrame *f) {
    AVPacket *pkt = dec.packet.get();
    if (!read_video_packet(dec)) {
        start_draining(dec);
        return false;
    }
    const bool shortcut = early_picture_is_first(dec, pkt);
    if (send_packet(dec, pkt) < 0 || !shortcut) {
        av_packet_unref(pkt);
        return false;
    }
    if (avcodec_receive_frame(dec.dec_ctx.get(), f) == 0) {  // no delay after all
        av_packet_unref(pkt);
        return true;
    }
    // Drain the decoder alone (the input goes on), and keep the packet: the
    // next read restarts the decoder with it.
    drain(dec);
    dec.read.restart = 1;
    if (avcodec_receive_frame(dec.dec_ctx.get(), f) == 0) {
        if (frame_is_clean(f) && !may_be_half_a_frame(dec, f)) {
            dec.read.skip = 1;
            dec.read.skip_pts = f->pts;
            return true;
        }
        av_frame_unref(f);
    }
    return false;
}

// Puts the drained decoder back where it stood after the first packet.
void restart_decoder(ffm::DecoderSide &dec) {
    dec.read.restart = 0;
    avcodec_flush_buffers(dec.dec_ctx.get());
    send_packet(dec, dec.packet.get());
    av_packet_unref(dec.packet.get());
}

// After the restart the decoder gives the early picture again: drop that one,
// matched by timestamp (by place, the first frame, when one is unknown). A
// frame shown before it is still handed out; once a later frame comes, the
// repeat will not.
bool is_repeat_of_early_picture(ffm::DecoderSide &dec, const AVFrame *f) {
    if (!dec.read.skip) return false;
    const int64_t early = dec.read.skip_pts;
    if (early == AV_NOPTS_VALUE || f->pts == AV_NOPTS_VALUE || f->pts == early) {
        dec.read.skip = 0;
        return true;
    }
    if (f->pts > early) dec.read.skip = 0;
    return false;
}

// ---- Scaling and turning -------------------------------------------------------

// The read path's scaler, made for `frame` and the output picture: it follows
// its source, so a frame of another size or pixel format than the last one
// gets a scaler made for it (the cached call keeps the same context while
// nothing changes).
SwsContext *output_scaler(ffm::DecoderSide &dec, const AVFrame *frame) {
    const AVFrame *out = dec.out_picture.get();
    if (!ffm::cache_scaler(dec.dec_sws, frame->width, frame->height,
                           static_cast<AVPixelFormat>(frame->format), out))
        return nullptr;
    ffm::follow_colour_tags(dec.dec_sws.get(), frame);
    return dec.dec_sws.get();
}

// True when a read turns the picture: a rotation mode on a format whose
// planes a turn moves.
bool turns_output(const FFM_EasyObj *obj) {
    return ffm::rotation::turns(obj->rotate) &&
           ffm::rotation::planes(obj->out_pixfmt) != ffm::rotation::Planes::none;
}

}  // namespace

AVFrame *prvFFM_DEC_ScaleFrame(FFM_EasyObj *obj, const AVFrame *frame) {
    ffm::DecoderSide &dec = obj->dec;
    SwsContext *sws = output_scaler(dec, frame);
    if (!sws) return nullptr;
    return ffm::scale_to_target(sws, frame->data, frame->linesize, frame->height,
                                dec.out_picture.get(), &dec.dec_scaled);
}

bool prvFFM_DEC_OutputFits(const FFM_EasyObj *obj) {
    const AVFrame *o = obj->dec.out_picture.get();
    return o && o->width == obj->out_width && o->height == obj->out_height &&
           o->format == ffm::pixfmt_from_interface(obj->out_pixfmt) &&
           sws_isSupportedOutput(static_cast<AVPixelFormat>(o->format));
}

int32_t prvFFM_DEC_ReadFrame(FFM_EasyObj *obj, AVFrame **frame, int32_t *width, int32_t *height,
                             int32_t *pixfmt) {
    ffm::DecoderSide &dec = obj->dec;
    if (!dec.inctx || !dec.dec_ctx || !dec.dec_frame || !dec.packet) return 1;
    AVFrame *f = dec.dec_frame.get();
    bool got = dec.read.held != 0;  // the open decoded the first frame already
    dec.read.held = 0;
    if (!got) av_frame_unref(f);

    if (!got && !dec.read.started) {
        dec.read.started = 1;
        got = first_frame_early(dec, f);
    }
    if (!got && dec.read.restart) restart_decoder(dec);
    while (!got && next_decoded_frame(dec, f)) {
        got = !is_repeat_of_early_picture(dec, f);
        if (!got) av_frame_unref(f);
    }
    if (!got) return 1;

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
    ffm::DecoderSide &dec = obj->dec;
    // Refuse before consuming input when there is nothing to write into.
    if (!prvFFM_DEC_OutputFits(obj)) return 1;
    const bool turn = turns_output(obj);
    if (turn && !ffm::rotation::target_fits(dec.rot_picture.get(), dec.rotate_fn, obj->rotate,
                                            obj->out_pixfmt, obj->out_width, obj->out_height))
        return 1;

    AVFrame *frame = nullptr;
    int32_t fw = 0, fh = 0, ffmt = 0;
    if (prvFFM_DEC_ReadFrame(obj, &frame, &fw, &fh, &ffmt) != 0) return 1;
    SwsContext *sws = output_scaler(dec, frame);
    const bool scaled = sws && ffm::scale_into(sws, frame->data, frame->linesize, frame->height,
                                               dec.out_picture.get(), &dec.dec_scaled);
    av_frame_unref(frame);
    if (!scaled) return 1;

    int32_t size[2] = {obj->out_width, obj->out_height};
    if (turn)
        ffm::rotation::turn(dec.rotate_fn, obj->out_pixfmt, dec.out_picture.get(), obj->out_width,
                            obj->out_height, dec.rot_picture.get(), size);
    *picture = turn ? dec.rot_picture.get() : dec.out_picture.get();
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
