// Feeding the encoder side: the encoder's settings from the caller's
// FFM_EncParam record, its input picture, and the packets it gives back.
//
// Timing: every picture carries its index as pts in the time base
// 1/frame_rate, and every packet gets a duration of one picture before it is
// rescaled to the stream's time base, which the muxer may have replaced while
// writing the header. Pictures the encoder holds back (B-frames, look-ahead)
// are drained by the teardown before the trailer.
#include <cstring>

#include "engine/ffm_diag.h"
#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"

extern "C" {
#include <libavutil/imgutils.h>
}

using ffm::diag::Enc;

void prvFFM_ENC_Configure(AVCodecContext *ctx, const FFM_EncParam &p, const AVOutputFormat *fmt) {
    ctx->codec_type = AVMEDIA_TYPE_VIDEO;
    ctx->bit_rate = p.bit_rate;
    ctx->width = p.width;
    ctx->height = p.height;
    ctx->time_base = AVRational{1, p.frame_rate};
    ctx->framerate = AVRational{p.frame_rate, 1};
    ctx->gop_size = p.gop_size;
    ctx->pix_fmt = ffm::pixfmt_from_interface(p.pix_fmt);
    ctx->max_b_frames = p.max_b_frames;
    // Single-threaded: the loop runs on the caller's thread, and frame threads
    // multiply memory, which a 32-bit host cannot afford.
    ctx->thread_count = 1;
    if (fmt->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A picture beyond the picture budget: the encoder does not open.
    ffm::budget::limit_pictures(ctx);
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

// Points the input picture at a buffer that nobody else holds.
bool take_writable_buffer(ffm::EncoderSide &enc) {
    AVFrame *pic = enc.input_picture.get();
    if (pic->buf[0] && av_frame_is_writable(pic)) return true;
    av_buffer_unref(&pic->buf[0]);
    pic->buf[0] = av_buffer_pool_get(enc.input_pool.get());
    if (!pic->buf[0]) return false;
    return av_image_fill_arrays(pic->data, pic->linesize, pic->buf[0]->data,
                                static_cast<AVPixelFormat>(pic->format), pic->width, pic->height,
                                1) >= 0;
}

}  // namespace

bool prvFFM_ENC_MakeInputPicture(ffm::EncoderSide &enc) {
    const AVCodecContext *ctx = enc.enc_ctx.get();
    const int size = av_image_get_buffer_size(ctx->pix_fmt, ctx->width, ctx->height, 1);
    if (size <= 0) return false;
    // Zero-filled, so that a picture given fewer bytes than its size never
    // carries uninitialised memory.
    ffm::BufferPoolPtr pool(av_buffer_pool_init(static_cast<size_t>(size), av_buffer_allocz));
    ffm::FramePtr picture(av_frame_alloc());
    if (!pool || !picture) return false;
    picture->format = ctx->pix_fmt;
    picture->width = ctx->width;
    picture->height = ctx->height;
    enc.input_pool = std::move(pool);
    enc.input_picture = std::move(picture);
    return take_writable_buffer(enc);
}

// ---- Packets ---------------------------------------------------------------

void prvFFM_ENC_StampPacket(AVPacket *pkt, AVRational enc_tb, AVRational st_tb, int index) {
    // mpeg4 and libx264 leave the duration 0, and the containers need it:
    // MP4's edit list and Matroska's duration end with the last picture's.
    // FFmpeg's muxers would derive it from the stream's frame rate; set here,
    // the durations have one source, the library's own.
    if (pkt->duration == 0) pkt->duration = 1;
    av_packet_rescale_ts(pkt, enc_tb, st_tb);
    pkt->stream_index = index;
}

namespace {

// Writes every packet the encoder has ready. False when a write failed (its
// line is printed; the packet is lost).
bool write_ready_packets(ffm::EncoderSide &enc) {
    AVCodecContext *ctx = enc.enc_ctx.get();
    AVPacket *pkt = enc.enc_packet.get();
    bool ok = true;
    for (;;) {
        const int got = avcodec_receive_packet(ctx, pkt);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) break;
        if (got < 0) {
            ffm::diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "receiving an encoded packet", got);
            break;
        }
        prvFFM_ENC_StampPacket(pkt, ctx->time_base, enc.video_st->time_base, enc.video_st->index);
        // Takes the packet's reference and leaves it blank, even on failure.
        const int written = av_interleaved_write_frame(enc.outctx.get(), pkt);
        if (written < 0) {
            ffm::diag::ffmpeg_failed(enc.outctx.get(), AV_LOG_ERROR, "writing a packet", written);
            ffm::diag::print(Enc::write_frame);
            ok = false;
        }
    }
    return ok;
}

}  // namespace

// ---- Pictures in -----------------------------------------------------------

AVFrame *prvFFM_ENC_NextPicture(FFM_EasyObj *obj) {
    ffm::EncoderSide &enc = obj->enc;
    if (!enc.is_open()) return nullptr;
    if (!take_writable_buffer(enc)) {
        ffm::diag::print(Enc::write_frame);
        return nullptr;
    }
    return enc.input_picture.get();
}

int32_t prvFFM_ENC_SendPicture(FFM_EasyObj *obj) {
    ffm::EncoderSide &enc = obj->enc;
    if (!enc.is_open()) return 1;
    AVFrame *pic = enc.input_picture.get();
    pic->pts = enc.next_pts++;
    pic->quality = enc.quality;
    pic->pict_type = AV_PICTURE_TYPE_NONE;  // let the encoder choose
    // A refused picture counts as one kept back: nothing to write.
    const int sent = avcodec_send_frame(enc.enc_ctx.get(), pic);
    if (sent < 0) {
        ffm::diag::ffmpeg_failed(enc.enc_ctx.get(), AV_LOG_ERROR, "encoding a picture", sent);
        return 0;
    }
    return write_ready_packets(enc) ? 0 : 1;
}

int32_t prvFFM_ENC_WriteVideoFrame(FFM_EasyObj *obj, const uint8_t *bytes, uint32_t count) {
    // Refused before anything changes: no open output, or more bytes than the
    // picture holds.
    if (!obj->enc.is_open() || !bytes) return 1;
    const int size = picture_bytes(obj->enc.input_picture.get());
    if (size <= 0 || count > static_cast<uint32_t>(size)) return 1;
    AVFrame *pic = prvFFM_ENC_NextPicture(obj);
    if (!pic) return 1;
    std::memcpy(pic->data[0], bytes, count);  // the one copy of the picture
    return prvFFM_ENC_SendPicture(obj);
}

// What the encoder still holds back is written, so that n pictures in give n
// pictures out.
void prvFFM_ENC_Drain(FFM_EasyObj *obj) {
    ffm::EncoderSide &enc = obj->enc;
    if (!enc.is_open()) return;
    const int flushed = avcodec_send_frame(enc.enc_ctx.get(), nullptr);
    if (flushed < 0) {
        ffm::diag::ffmpeg_failed(enc.enc_ctx.get(), AV_LOG_ERROR, "draining the encoder", flushed);
        return;
    }
    write_ready_packets(enc);
}
