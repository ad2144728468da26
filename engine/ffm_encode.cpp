// Feeding the encoder side: the encoder's settings from the caller's
// FFM_EncParam record, its input picture, the pictures' ticks, and the
// packets it gives back.
#include <algorithm>
#include <cstring>

#include "engine/ffm_budget.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_output.h"
#include "engine/ffm_pixfmt.h"
#include "engine/ffm_scale.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace ffm {

void configure_encoder(AVCodecContext *ctx, const FFM_EncParam &p, const AVOutputFormat *fmt,
                       AVRational rate, AVRational tick) {
    const AVRational r = rate.num > 0 && rate.den > 0 ? rate : AVRational{p.frame_rate, 1};
    ctx->codec_type = AVMEDIA_TYPE_VIDEO;
    ctx->bit_rate = p.bit_rate;
    ctx->width = p.width;
    ctx->height = p.height;
    ctx->time_base = tick.num > 0 && tick.den > 0 ? tick : av_inv_q(r);
    ctx->framerate = r;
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
    FramePtr held(av_frame_alloc());
    if (!pool || !picture || !held) return false;
    picture->format = ctx->pix_fmt;
    picture->width = ctx->width;
    picture->height = ctx->height;
    input_pool_ = std::move(pool);
    input_picture_ = std::move(picture);
    held_ = std::move(held);
    durations_.reserve(kEncoderDurationsKept);
    if (padded_) {
        content_.reset(av_frame_alloc());
        if (!content_) return false;
    }
    // The record's pictures are converted where the encoder's differ.
    if (padded_ || record_fmt_ != ctx->pix_fmt) {
        record_picture_ = packed_picture(record_fmt_, record_width_, record_height_, true);
        if (!record_picture_) return false;
    }
    return take_writable_buffer();
}

// Repeats the last column and row of the record's picture into the padding.
void Output::fill_padding() {
    if (!padded_) return;
    AVFrame *pic = input_picture_.get();
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(pic->format));
    if (!d) return;
    for (int p = 0; p < AV_NUM_DATA_POINTERS && pic->data[p]; ++p) {
        int step = 0;  // bytes of one sample of the plane, all its components
        for (int c = 0; c < d->nb_components; ++c)
            if (d->comp[c].plane == p) step = std::max(step, d->comp[c].step);
        if (step <= 0) continue;
        const bool chroma = p == 1 || p == 2;
        const int sw = chroma ? d->log2_chroma_w : 0, sh = chroma ? d->log2_chroma_h : 0;
        const int cw = AV_CEIL_RSHIFT(record_width_, sw), ch = AV_CEIL_RSHIFT(record_height_, sh);
        const int pw = AV_CEIL_RSHIFT(pic->width, sw), ph = AV_CEIL_RSHIFT(pic->height, sh);
        uint8_t *plane = pic->data[p];
        const int stride = pic->linesize[p];
        for (int y = 0; y < ch; ++y) {
            uint8_t *row = plane + static_cast<ptrdiff_t>(y) * stride;
            for (int x = cw; x < pw; ++x) std::memcpy(row + x * step, row + (cw - 1) * step, step);
        }
        for (int y = ch; y < ph; ++y)
            std::memcpy(plane + static_cast<ptrdiff_t>(y) * stride,
                        plane + static_cast<ptrdiff_t>(ch - 1) * stride,
                        static_cast<size_t>(pw) * step);
    }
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

// A failure the byte stream has kept (the file protocol's write): the muxer
// does not always pass it on.
Status Output::check_file(const char *what, Code code) {
    AVIOContext *pb = outctx_ ? outctx_->pb : nullptr;
    if (!pb || pb->error >= 0) return {};
    diag::ffmpeg_failed(outctx_.get(), AV_LOG_ERROR, what, pb->error);
    return ffmpeg_status(code, what, pb->error);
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
        // The picture's own duration, from its tick to the next picture's.
        if (const int64_t d = take_duration(pkt->pts); d > 0) pkt->duration = d;
        stamp_packet(pkt, ctx->time_base, video_st_->time_base, video_st_->index);
        // Takes the packet's reference and leaves it blank, even on failure.
        const int written = av_interleaved_write_frame(outctx_.get(), pkt);
        Status s;
        if (written < 0) {
            diag::ffmpeg_failed(outctx_.get(), AV_LOG_ERROR, "writing a packet", written);
            s = ffmpeg_status(Code::write_failed, "writing a packet", written);
        } else {
            s = check_file("writing a packet", Code::write_failed);
        }
        if (result.ok()) result = s;
    }
    return result;
}

// ---- Pictures in -----------------------------------------------------------

Status Output::next_picture(AVFrame **picture) {
    if (!is_open()) return {Code::no_output, "no output is open"};
    if (!take_writable_buffer()) return {Code::write_failed, "out of memory for a picture"};
    if (!padded_) {
        *picture = input_picture_.get();
        return {};
    }
    // The record's size at the top left of the padded picture.
    AVFrame *view = content_.get();
    const AVFrame *pic = input_picture_.get();
    for (int p = 0; p < AV_NUM_DATA_POINTERS; ++p) {
        view->data[p] = pic->data[p];
        view->linesize[p] = pic->linesize[p];
    }
    view->format = pic->format;
    view->width = record_width_;
    view->height = record_height_;
    *picture = view;
    return {};
}

Status Output::write(const uint8_t *bytes, uint32_t count) {
    // Refused before anything changes: no open output, or more bytes than the
    // picture holds.
    if (!is_open()) return {Code::no_output, "no output is open"};
    if (!bytes) return {Code::refused, "no picture given"};
    const int size = av_image_get_buffer_size(record_fmt_, record_width_, record_height_, 1);
    if (size <= 0 || count > static_cast<uint32_t>(size))
        return {Code::refused, "more bytes than one picture holds"};
    if (!record_picture_) {
        AVFrame *pic = nullptr;
        if (Status s = next_picture(&pic); !s.ok()) return s;
        std::memcpy(pic->data[0], bytes, count);  // the one copy of the picture
        return send();
    }
    // The record's layout, converted to the encoder's picture.
    AVFrame *rec = record_picture_.get();
    std::memcpy(rec->data[0], bytes, count);
    if (Status s = convert_in(rec->data, rec->linesize, record_width_, record_height_, record_fmt_);
        !s.ok())
        return s;
    return send();
}

Status Output::convert_in(const uint8_t *const data[], const int linesize[], int w, int h,
                          AVPixelFormat fmt) {
    AVFrame *pic = nullptr;
    if (Status s = next_picture(&pic); !s.ok()) return s;
    if (!cache_scaler(sws_, w, h, fmt, pic) ||
        !scale_into(sws_.get(), data, linesize, h, pic, &stand_in_))
        return {Code::write_failed, "the picture cannot be converted for the encoder"};
    return {};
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
        result = release_held(held_pts_ + 1, true);
        const Status drained = drain();
        if (result.ok()) result = drained;
        // The trailer flushes the byte stream and reports the failure it kept.
        const int written = av_write_trailer(outctx_.get());
        Status trailer;
        if (written < 0) {
            diag::ffmpeg_failed(outctx_.get(), AV_LOG_ERROR, "writing the trailer", written);
            trailer = ffmpeg_status(Code::trailer_failed, "writing the trailer", written);
        }
        // A file system may report a failure only as the file is closed.
        if (trailer.ok() && !(outctx_->oformat->flags & AVFMT_NOFILE) && outctx_->pb) {
            const int closed = avio_closep(&outctx_->pb);
            if (closed < 0) {
                diag::ffmpeg_failed(outctx_.get(), AV_LOG_ERROR, "closing the file", closed);
                trailer = ffmpeg_status(Code::trailer_failed, "closing the file", closed);
            }
        }
        // An unfinished file is the news, before any picture lost on the way.
        if (!trailer.ok()) result = trailer;
    }
    // Then the rest, as far as it exists: an output whose open failed part-way
    // is torn down as far as it got.
    close();
    return result;
}

}  // namespace ffm
