// Feeding the encoder side: the encoder's settings from the caller's
// FFM_EncParam record, its input picture, and the packets it gives back.
#include <cstring>

#include "engine/ffm_budget.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_output.h"
#include "engine/ffm_pixfmt.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace ffm {

void configure_encoder(AVCodecContext *ctx, const FFM_EncParam &p, const AVOutputFormat *fmt) {
    ctx->codec_type = AVMEDIA_TYPE_VIDEO;
    ctx->bit_rate = p.bit_rate;
    ctx->width = p.width;
    ctx->height = p.height;
    ctx->time_base = AVRational{1, p.frame_rate};
    ctx->framerate = AVRational{p.frame_rate, 1};
    ctx->gop_size = p.gop_size;
    ctx->pix_fmt = pixfmt_from_interface(p.pix_fmt);
    ctx->max_b_frames = p.max_b_frames;
    // Single-threaded: the loop runs on the caller's thread, and frame threads
    // multiply memory, which a 32-bit host cannot afford.
    ctx->thread_count = 1;
    if (fmt->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A picture beyond the picture budget: the encoder does not open.
    budget::limit_pictures(ctx);
}

// ---- The encoder's input picture ----------------------------------------------
//
// It keeps the packed layout of the library's pictures (planes back to back,
// rows at width x bytes per pixel), but its buffer is reference-counted and
// comes from a pool. avcodec_send_frame then only takes a reference where it
// would copy a plain buffer, and an encoder that keeps pictures (B-frames,
// look-ahead) holds pool buffers that come back once it lets go: after the
// first few pictures nothing is allocated.

namespace {

int picture_bytes(const AVFrame *picture) {
    return av_image_get_buffer_size(static_cast<AVPixelFormat>(picture->format), picture->width,
                                    picture->height, 1);
}

}  // namespace

// Points the input picture at a buffer that nobody else holds.
bool Output::take_writable_buffer() {
    AVFrame *pic = input_picture_.get();
    if (pic->buf[0] && av_frame_is_writable(pic)) return true;
    av_buffer_unref(&pic->buf[0]);
    pic->buf[0] = av_buffer_pool_get(input_pool_.get());
    if (!pic->buf[0]) return false;
    return av_image_fill_arrays(pic->data, pic->linesize, pic->buf[0]->data,
                                static_cast<AVPixelFormat>(pic->format), pic->width, pic->height,
                                1) >= 0;
}

bool Output::make_input_picture() {
    const AVCodecContext *ctx = enc_ctx_.get();
    const int size = av_image_get_buffer_size(ctx->pix_fmt, ctx->width, ctx->height, 1);
    if (size <= 0) return false;
    // Zero-filled, so that a picture given fewer bytes than its size never
    // carries uninitialised memory.
    BufferPoolPtr pool(av_buffer_pool_init(static_cast<size_t>(size), av_buffer_allocz));
    FramePtr picture(av_frame_alloc());
    if (!pool || !picture) return false;
    picture->format = ctx->pix_fmt;
    picture->width = ctx->width;
    picture->height = ctx->height;
    input_pool_ = std::move(pool);
    input_picture_ = std::move(picture);
    return take_writable_buffer();
}

// ---- Packets ---------------------------------------------------------------

void stamp_packet(AVPacket *pkt, AVRational enc_tb, AVRational st_tb, int index) {
    // mpeg4 and libx264 leave the duration 0, and the containers need it:
    // MP4's edit list and Matroska's duration end with the last picture's.
    // FFmpeg's muxers would derive it from the stream's frame rate; set here,
    // the durations have one source, the library's own.
    if (pkt->duration == 0) pkt->duration = 1;
    av_packet_rescale_ts(pkt, enc_tb, st_tb);
    pkt->stream_index = index;
}

// Writes every packet the encoder has ready. write_failed when a write
// failed (the packet is lost).
Status Output::write_ready_packets() {
    AVCodecContext *ctx = enc_ctx_.get();
    AVPacket *pkt = enc_packet_.get();
    Status result;
    for (;;) {
        const int got = avcodec_receive_packet(ctx, pkt);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got < 0) {
            diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "receiving an encoded packet", got);
            break;
        }
        stamp_packet(pkt, ctx->time_base, video_st_->time_base, video_st_->index);
        // Takes the packet's reference and leaves it blank, even on failure.
        const int written = av_interleaved_write_frame(outctx_.get(), pkt);
        if (written < 0) {
            diag::ffmpeg_failed(outctx_.get(), AV_LOG_ERROR, "writing a packet", written);
            if (result.ok())
                result = ffmpeg_status(Code::write_failed, "writing a packet", written);
        }
    }
    return result;
}

// ---- Pictures in -----------------------------------------------------------

Status Output::next_picture(AVFrame **picture) {
    if (!is_open()) return {Code::no_output, "no output is open"};
    if (!take_writable_buffer()) return {Code::write_failed, "out of memory for a picture"};
    *picture = input_picture_.get();
    return {};
}

Status Output::send() {
    if (!is_open()) return {Code::no_output, "no output is open"};
    AVFrame *pic = input_picture_.get();
    pic->pts = next_pts_++;
    pic->quality = quality_;
    pic->pict_type = AV_PICTURE_TYPE_NONE;  // let the encoder choose
    // A refused picture counts as one kept back: nothing to write.
    const int sent = avcodec_send_frame(enc_ctx_.get(), pic);
    if (sent < 0) {
        diag::ffmpeg_failed(enc_ctx_.get(), AV_LOG_ERROR, "encoding a picture", sent);
        return {};
    }
    return write_ready_packets();
}

Status Output::write(const uint8_t *bytes, uint32_t count) {
    // Refused before anything changes: no open output, or more bytes than the
    // picture holds.
    if (!is_open()) return {Code::no_output, "no output is open"};
    if (!bytes) return {Code::refused, "no picture given"};
    const int size = picture_bytes(input_picture_.get());
    if (size <= 0 || count > static_cast<uint32_t>(size))
        return {Code::refused, "more bytes than one picture holds"};
    AVFrame *pic = nullptr;
    if (Status s = next_picture(&pic); !s.ok()) return s;
    std::memcpy(pic->data[0], bytes, count);  // the one copy of the picture
    return send();
}

// What the encoder still holds back is written, so that n pictures in give n
// pictures out.
Status Output::drain() {
    if (!is_open()) return {};
    const int flushed = avcodec_send_frame(enc_ctx_.get(), nullptr);
    if (flushed < 0) {
        diag::ffmpeg_failed(enc_ctx_.get(), AV_LOG_ERROR, "draining the encoder", flushed);
        return {};
    }
    return write_ready_packets();
}

Status Output::finish() {
    Status result;
    // A file without a header gets no trailer. The trailer can fail (a full
    // disk); the output is released all the same.
    if (header_written_ && outctx_) {
        result = drain();
        const int written = av_write_trailer(outctx_.get());
        if (written < 0) {
            diag::ffmpeg_failed(outctx_.get(), AV_LOG_ERROR, "writing the trailer", written);
            if (result.ok())
                result = ffmpeg_status(Code::trailer_failed, "writing the trailer", written);
        }
    }
    // Then the rest, as far as it exists: an output whose open failed part-way
    // is torn down as far as it got.
    close();
    return result;
}

}  // namespace ffm
