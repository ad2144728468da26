// Reading the input's video frames.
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
#include "engine/ffm_compat.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_input.h"

namespace ffm {

// ---- Packets and frames ----------------------------------------------------

// Reads until `packet_` holds a packet of the video stream; other streams'
// packets are dropped, and after a seek so are video packets before the next
// key packet. False at the end of the input or on a read error (the packet is
// then empty).
bool Input::read_video_packet() {
    if (read_.pending) {  // read by the open, which found the stream by it
        read_.pending = false;
        note_video_packet(packet_.get());
        return true;
    }
    AVPacket *pkt = packet_.get();
    for (;;) {
        const int got = av_read_frame(inctx_.get(), pkt);
        if (got < 0) {
            if (got != AVERROR_EOF)
                diag::ffmpeg_failed(inctx_.get(), AV_LOG_ERROR, "reading a packet", got);
            return false;
        }
        if (pkt->stream_index == video_index_) {
            if (!read_.wait_for_key || (pkt->flags & AV_PKT_FLAG_KEY)) {
                read_.wait_for_key = false;
                note_video_packet(pkt);
                return true;
            }
        }
        av_packet_unref(pkt);
    }
}

// The end of the video read so far, from a packet that tells its duration.
void Input::note_video_packet(const AVPacket *pkt) {
    const int64_t at = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (at == AV_NOPTS_VALUE || pkt->duration <= 0) return;
    const int64_t end = at + pkt->duration;
    if (video_end_ == AV_NOPTS_VALUE || end > video_end_) video_end_ = end;
}

// Sends a packet to the decoder. The pictures the decoder will hold are
// counted before it decodes the packet (a keyframe may carry parameter sets
// of its own) and again from its own report after; a stream whose pictures
// would not fit the decoder's budget ends there, as at the end of the input.
int Input::send_packet(const AVPacket *pkt) {
    AVCodecContext *ctx = dec_ctx_.get();
    Status fits = budget::decoder_pictures_fit(ctx, setup_, pkt);
    int sent = AVERROR(ENOMEM);
    if (fits.ok()) {
        sent = avcodec_send_packet(ctx, pkt);
        fits = budget::decoder_pictures_fit(ctx, setup_);
    }
    if (!fits.ok()) {
        read_.eof = true;
        stop_ = fits;
        return diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "the decoder's pictures", AVERROR(ENOMEM));
    }
    // A packet that fails to decode is dropped, and reading goes on.
    if (sent < 0) diag::ffmpeg_failed(ctx, AV_LOG_WARNING, "decoding a packet", sent);
    return sent;
}

// Tells the decoder that no packet follows, so that it gives out what it
// holds back.
void Input::drain() {
    const int sent = avcodec_send_packet(dec_ctx_.get(), nullptr);
    if (sent < 0 && sent != AVERROR_EOF)
        diag::ffmpeg_failed(dec_ctx_.get(), AV_LOG_ERROR, "draining the decoder", sent);
}

void Input::start_draining() {
    drain();
    read_.draining = true;
}

// Gives the decoder its next packet, or tells it that the input has ended. A
// call whose budget is spent (its processor time above all: decoding reads no
// input) gets no more packets either: the decoder gives out what it holds.
void Input::feed_decoder() {
    if (budget_.check() || !read_video_packet()) {
        start_draining();
        return;
    }
    send_packet(packet_.get());
    av_packet_unref(packet_.get());
}

// The decoder's next frame into `f`, feeding it packets as it asks for them.
// False once it has given out everything.
bool Input::next_decoded_frame(AVFrame *f) {
    while (!read_.eof) {
        const int got = avcodec_receive_frame(dec_ctx_.get(), f);
        if (got == 0) return true;
        // Once drained, whatever the decoder answers but a frame is the end.
        if (got == AVERROR_EOF || read_.draining) {
            read_.eof = true;
            break;
        }
        // EAGAIN, or an error on a broken frame (dropped): it wants input.
        if (got != AVERROR(EAGAIN))
            diag::ffmpeg_failed(dec_ctx_.get(), AV_LOG_WARNING, "decoding a frame", got);
        feed_decoder();
    }
    return false;
}

// ---- The early first picture -----------------------------------------------

// Whether draining the decoder right after `pkt`, the first video packet,
// gives the picture that normal decoding would deliver first.
bool Input::early_picture_is_first(const AVPacket *pkt) const {
    // Only a decoder that holds frames back has anything to gain.
    if (!(dec_ctx_->codec->capabilities & AV_CODEC_CAP_DELAY)) return false;
    // The picture must stand on this packet alone.
    if (!(pkt->flags & AV_PKT_FLAG_KEY) ||
        (pkt->flags & (AV_PKT_FLAG_DISCARD | AV_PKT_FLAG_CORRUPT)))
        return false;
    // Field-coded video may carry half a frame per packet.
    const AVStream *st = inctx_->streams[video_index_];
    const AVFieldOrder order = st->codecpar->field_order;
    if (order != AV_FIELD_PROGRESSIVE && order != AV_FIELD_UNKNOWN) return false;
    // A picture shown before this one (a leading picture) would come first.
    if (pkt->pts != AV_NOPTS_VALUE && st->start_time != AV_NOPTS_VALUE && pkt->pts > st->start_time)
        return false;
    return true;
}

namespace {

// A frame the decoder patched up (a missing field duplicated, concealed
// errors) is not what it would give with the following packets.
bool frame_is_clean(const AVFrame *f) {
    return !(f->flags & AV_FRAME_FLAG_CORRUPT) && f->decode_error_flags == 0;
}

}  // namespace

// An interlaced picture of a stream whose field order nobody has told: its
// packet may have carried one field only.
bool Input::may_be_half_a_frame(const AVFrame *f) const {
    const AVStream *st = inctx_->streams[video_index_];
    return compat::frame_is_interlaced(f) && st->codecpar->field_order == AV_FIELD_UNKNOWN;
}

// The first read: sends the first video packet and, when the decoder holds its
// picture back and the shortcut is safe, drains it for that picture. True when
// `f` holds the first frame. On false the normal loop goes on from where this
// left off (restarting the decoder if it was drained).
bool Input::first_frame_early(AVFrame *f) {
    AVPacket *pkt = packet_.get();
    if (!read_video_packet()) {
        start_draining();
        return false;
    }
    const bool shortcut = early_picture_is_first(pkt);
    if (send_packet(pkt) < 0 || !shortcut) {
        av_packet_unref(pkt);
        return false;
    }
    if (avcodec_receive_frame(dec_ctx_.get(), f) == 0) {  // no delay after all
        av_packet_unref(pkt);
        return true;
    }
    // Drain the decoder alone (the input goes on), and keep the packet: the
    // next read restarts the decoder with it.
    drain();
    read_.restart = true;
    if (avcodec_receive_frame(dec_ctx_.get(), f) == 0) {
        if (frame_is_clean(f) && !may_be_half_a_frame(f)) {
            read_.skip = true;
            read_.skip_pts = f->pts;
            return true;
        }
        av_frame_unref(f);
    }
    return false;
}

// Puts the drained decoder back where it stood after the first packet.
void Input::restart_decoder() {
    read_.restart = false;
    avcodec_flush_buffers(dec_ctx_.get());
    send_packet(packet_.get());
    av_packet_unref(packet_.get());
}

// After the restart the decoder gives the early picture again: drop that one,
// matched by timestamp (by place, the first frame, when one is unknown). A
// frame shown before it is still handed out; once a later frame comes, the
// repeat will not.
bool Input::is_repeat_of_early_picture(const AVFrame *f) {
    if (!read_.skip) return false;
    const int64_t early = read_.skip_pts;
    if (early == AV_NOPTS_VALUE || f->pts == AV_NOPTS_VALUE || f->pts == early) {
        read_.skip = false;
        return true;
    }
    if (f->pts > early) read_.skip = false;
    return false;
}

void Input::restart_after_seek() {
    avcodec_flush_buffers(dec_ctx_.get());
    av_frame_unref(frame_.get());
    av_packet_unref(packet_.get());
    read_ = ReadState{};
    read_.started = true;  // no early picture: the decoder starts anew
    read_.wait_for_key = true;
    stop_ = Status{};
}

// ---- Reading -------------------------------------------------------------------

Status Input::next_frame(AVFrame **frame) {
    if (!is_open() || !frame_ || !packet_) return {Code::end_of_input, "no input is open"};
    AVFrame *f = frame_.get();
    bool got = read_.held;  // the open decoded the first frame already
    read_.held = false;
    if (!got) av_frame_unref(f);

    if (!got && !read_.started) {
        read_.started = true;
        got = first_frame_early(f);
    }
    if (!got && read_.restart) restart_decoder();
    while (!got && next_decoded_frame(f)) {
        got = !is_repeat_of_early_picture(f);
        if (!got) av_frame_unref(f);
    }
    if (!got) {
        if (!stop_.ok()) return stop_;
        if (budget_.spent()) return {Code::over_budget, budget_.why()};
        return {Code::end_of_input, "no further picture"};
    }
    *frame = f;
    return {};
}

}  // namespace ffm
