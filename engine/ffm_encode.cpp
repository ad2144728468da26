// Encoder output: an output file in the container guessed from its name, with
// one video stream in the codec FFmpeg guesses for that name, encoded at a
// fixed quantiser from the caller's FFM_EncParam record.
//
// Timing: every picture carries its index as pts in the time base
// 1/frame_rate, and every packet gets a duration of one picture before it is
// rescaled to the stream's time base, which the muxer may have replaced while
// writing the header. Pictures the encoder holds back (B-frames, look-ahead)
// are drained by the teardown before the trailer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "common/ffm_text.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

using ffm::diag::Enc;

namespace {

// ---- Fixed quantiser --------------------------------------------------------
//
// The record's qscale is an MPEG quantiser scale: 1 is the finest, 31 the
// coarsest. FFmpeg's own encoders (mpeg4, mpeg1video, msmpeg4, flv, mjpeg ...)
// take it as lambda = qscale x FF_QP2LAMBDA, but from each picture's
// `quality`, not from the context alone, so both are set. Other encoders keep
// their quantiser in a scale of their own and get it mapped:
//
//   libx264     qp  = round(12 + 6 log2(qscale / 0.85)), 0..51: x264's own
//               relation between its QP and an MPEG scale (qscale = 0.85 x
//               2^((QP - 12) / 6)). qscale 1 -> 13, 2 -> 19, 5 -> 27, 31 -> 43.
//   libvpx-vp9  crf = round(7 + 11 log2(qscale)), 0..63, with no bit rate, so
//               that the quality is constant rather than capped: fitted so
//               that each crf gives about the PSNR that x264 gives at the
//               mapped qp. qscale 1 -> 7, 2 -> 18, 5 -> 33, 31 -> 62.
//   libtheora   quality 0..10, higher is better: 10 x (31 - qscale) / 30,
//               handed over as global_quality = quality x FF_QP2LAMBDA, which
//               is how that encoder reads it. qscale 1 -> 10, 31 -> 0.
//
// Out-of-range scales are clamped to 1..31 for the mapped encoders.

enum class Quantiser { picture_quality, x264_qp, vp9_crf, theora_quality };

struct QuantiserRule {
    const char *encoder;
    Quantiser kind;
};

const QuantiserRule kQuantiserRules[] = {
    {"libx264", Quantiser::x264_qp},
    {"libx264rgb", Quantiser::x264_qp},
    {"libvpx-vp9", Quantiser::vp9_crf},
    {"libtheora", Quantiser::theora_quality},
};

Quantiser quantiser_of(const AVCodec *encoder) {
    if (encoder)
        for (const QuantiserRule &r : kQuantiserRules)
            if (std::strcmp(encoder->name, r.encoder) == 0) return r.kind;
    return Quantiser::picture_quality;
}

double mpeg_scale(int32_t qscale) { return std::clamp(qscale, 1, 31); }

int x264_qp(int32_t qscale) {
    const long qp = std::lround(12.0 + 6.0 * std::log2(mpeg_scale(qscale) / 0.85));
    return static_cast<int>(std::clamp(qp, 0L, 51L));
}

int vp9_crf(int32_t qscale) {
    const long crf = std::lround(7.0 + 11.0 * std::log2(mpeg_scale(qscale)));
    return static_cast<int>(std::clamp(crf, 0L, 63L));
}

int theora_global_quality(int32_t qscale) {
    const double quality = 10.0 * (31.0 - mpeg_scale(qscale)) / 30.0;
    return static_cast<int>(std::lround(quality * FF_QP2LAMBDA));
}

// A 32-bit product that wraps instead of overflowing, like the record's
// other arithmetic.
int32_t lambda_of(int32_t qscale) {
    return static_cast<int32_t>(static_cast<uint32_t>(qscale) *
                                static_cast<uint32_t>(FF_QP2LAMBDA));
}

// Sets the fixed quantiser on a context made for `encoder`; returns the
// lambda every picture must carry (0 when the encoder takes it elsewhere).
int32_t apply_quantiser(AVCodecContext *ctx, const AVCodec *encoder, int32_t qscale) {
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = lambda_of(qscale);
    switch (quantiser_of(encoder)) {
        case Quantiser::picture_quality:
            return ctx->global_quality;
        case Quantiser::x264_qp:
            av_opt_set_int(ctx->priv_data, "qp", x264_qp(qscale), 0);
            return 0;
        case Quantiser::vp9_crf:
            av_opt_set_int(ctx->priv_data, "crf", vp9_crf(qscale), 0);
            ctx->bit_rate = 0;  // with a bit rate, crf only caps the quality
            return 0;
        case Quantiser::theora_quality:
            ctx->global_quality = theora_global_quality(qscale);
            return 0;
    }
    return 0;
}

// ---- Encoder context ------------------------------------------------------

void configure_context(AVCodecContext *ctx, const FFM_EncParam &p, const AVOutputFormat *fmt) {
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
// `picture` keeps the packed layout of the library's pictures (planes back to
// back, rows at width x bytes per pixel), but its buffer is reference-counted
// and comes from a pool. avcodec_send_frame then only takes a reference where
// it would copy a plain buffer, and an encoder that keeps pictures (B-frames,
// look-ahead) holds pool buffers that come back once it lets go: after the
// first few pictures nothing is allocated.

int picture_bytes(const AVFrame *picture) {
    return av_image_get_buffer_size(static_cast<AVPixelFormat>(picture->format), picture->width,
                                    picture->height, 1);
}

// Points `picture` at a buffer that nobody else holds.
bool take_writable_buffer(FFM_EasyObj *obj) {
    AVFrame *pic = obj->picture;
    if (pic->buf[0] && av_frame_is_writable(pic)) return true;
    av_buffer_unref(&pic->buf[0]);
    pic->buf[0] = av_buffer_pool_get(obj->enc_pool);
    if (!pic->buf[0]) return false;
    return av_image_fill_arrays(pic->data, pic->linesize, pic->buf[0]->data,
                                static_cast<AVPixelFormat>(pic->format), pic->width, pic->height,
                                1) >= 0;
}

bool make_picture(FFM_EasyObj *obj) {
    const AVCodecContext *ctx = obj->enc_ctx;
    const int size = av_image_get_buffer_size(ctx->pix_fmt, ctx->width, ctx->height, 1);
    if (size <= 0) return false;
    // Zero-filled, so that a picture given fewer bytes than its size never
    // carries uninitialised memory.
    obj->enc_pool = av_buffer_pool_init(static_cast<size_t>(size), av_buffer_allocz);
    obj->picture = av_frame_alloc();
    if (!obj->enc_pool || !obj->picture) return false;
    obj->picture->format = ctx->pix_fmt;
    obj->picture->width = ctx->width;
    obj->picture->height = ctx->height;
    return take_writable_buffer(obj);
}

// ---- Packets ---------------------------------------------------------------

// Writes every packet the encoder has ready. False when a write failed (its
// line is printed; the packet is lost).
bool write_ready_packets(FFM_EasyObj *obj) {
    AVCodecContext *ctx = obj->enc_ctx;
    AVPacket *pkt = obj->enc_packet;
    bool ok = true;
    while (avcodec_receive_packet(ctx, pkt) == 0) {
        // mpeg4 and libx264 leave the duration 0; without it the muxers'
        // edit lists hide the last picture.
        if (pkt->duration == 0) pkt->duration = 1;
        av_packet_rescale_ts(pkt, ctx->time_base, obj->video_st->time_base);
        pkt->stream_index = obj->video_st->index;
        // Takes the packet's reference and leaves it blank, even on failure.
        if (av_interleaved_write_frame(obj->outctx, pkt) < 0) {
            ffm::diag::print(Enc::write_frame);
            ok = false;
        }
    }
    return ok;
}

// The output is open when its header has been written.
bool output_open(const FFM_EasyObj *obj) {
    return obj->enc_header_written && obj->enc_ctx && obj->picture && obj->enc_packet &&
           obj->video_st && obj->outctx;
}

// Opens the file for a muxer that writes through one byte stream. The name is
// read as a plain file, never as a URL or another protocol.
bool open_file(FFM_EasyObj *obj, const char *name) {
    if (obj->outfmt->flags & AVFMT_NOFILE) return true;
    const std::string url = "file:" + ffm::path_for_ffmpeg(name);
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int r = avio_open2(&obj->outctx->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &opts);
    av_dict_free(&opts);
    return r >= 0;
}

}  // namespace

// Every failure returns 1 and leaves what it made for prvFFM_ENC_Close.
int32_t prvFFM_ENC_Open(FFM_EasyObj *obj, const char *name, const FFM_EncParam *param) {
    obj->outfmt = av_guess_format(nullptr, name, nullptr);
    if (!obj->outfmt) {
        ffm::diag::print(Enc::no_output_format);
        return 1;
    }
    // Allocates the muxer's private data too, which was the parameter step's job.
    if (avformat_alloc_output_context2(&obj->outctx, obj->outfmt, nullptr,
                                       ffm::path_for_ffmpeg(name).c_str()) < 0 ||
        !obj->outctx) {
        ffm::diag::print(Enc::memory);
        return 1;
    }
    // Files a muxer opens by itself (image sequences) are plain files too.
    av_opt_set(obj->outctx, "protocol_whitelist", "file", 0);

    // The codec FFmpeg guesses for the name, not the container's default
    // field: for image2 that says MJPEG even for a .png name.
    obj->video_st = nullptr;
    const AVCodecID codec = av_guess_codec(obj->outfmt, nullptr, name, nullptr, AVMEDIA_TYPE_VIDEO);
    if (codec != AV_CODEC_ID_NONE) obj->video_st = prvFFM_ENC_AddVideoStream(obj, param, codec);
    if (!obj->video_st) return 1;  // no video in this container, or no stream

    const AVCodec *encoder = avcodec_find_encoder(obj->enc_ctx->codec_id);
    if (!encoder) {
        ffm::diag::print(Enc::codec_not_found);
        return 1;
    }
    if (avcodec_open2(obj->enc_ctx, encoder, nullptr) < 0) {
        ffm::diag::print(Enc::codec_open);
        return 1;
    }
    if (avcodec_parameters_from_context(obj->video_st->codecpar, obj->enc_ctx) < 0) {
        ffm::diag::print(Enc::memory);
        return 1;
    }
    obj->enc_packet = av_packet_alloc();
    if (!obj->enc_packet) {
        ffm::diag::print(Enc::video_buffer);
        return 1;
    }
    if (!make_picture(obj)) {
        ffm::diag::print(Enc::alloc_picture);
        return 1;
    }
    av_dump_format(obj->outctx, 0, name, 1);
    if (!open_file(obj, name)) {
        ffm::diag::print(Enc::open_file, name);
        return 1;
    }
    // The muxer checks the stream against what the container can hold
    // before anything is written (a .y4m takes only some YUV formats).
    if (avformat_init_output(obj->outctx, nullptr) < 0) {
        ffm::diag::print(Enc::invalid_parameters);
        return 1;
    }
    if (avformat_write_header(obj->outctx, nullptr) < 0) {
        ffm::diag::print(Enc::write_header);
        return 1;
    }
    obj->enc_header_written = 1;
    return 0;
}

AVStream *prvFFM_ENC_AddVideoStream(FFM_EasyObj *obj, const FFM_EncParam *param, int32_t codec_id) {
    AVStream *st = avformat_new_stream(obj->outctx, nullptr);
    // A context made for the encoder carries that encoder's own defaults
    // (libx264 and libvpx rely on them). Without an encoder the open fails
    // with "codec not found" right after.
    const AVCodec *encoder = avcodec_find_encoder(static_cast<AVCodecID>(codec_id));
    AVCodecContext *ctx = st ? avcodec_alloc_context3(encoder) : nullptr;
    if (!ctx) {
        ffm::diag::print(Enc::alloc_stream);
        return nullptr;
    }
    obj->enc_ctx = ctx;
    ctx->codec_id = static_cast<AVCodecID>(codec_id);
    configure_context(ctx, *param, obj->outfmt);
    obj->enc_quality = apply_quantiser(ctx, encoder, param->qscale);

    st->id = 0;
    // A wish: the muxer may replace it while writing the header.
    st->time_base = ctx->time_base;
    st->avg_frame_rate = ctx->framerate;

    if (param != &obj->encparam) std::memcpy(&obj->encparam, param, sizeof obj->encparam);
    return st;
}

AVFrame *prvFFM_ENC_NextPicture(FFM_EasyObj *obj) {
    if (!output_open(obj)) return nullptr;
    if (!take_writable_buffer(obj)) {
        ffm::diag::print(Enc::write_frame);
        return nullptr;
    }
    return obj->picture;
}

int32_t prvFFM_ENC_SendPicture(FFM_EasyObj *obj) {
    if (!output_open(obj)) return 1;
    AVFrame *pic = obj->picture;
    pic->pts = obj->enc_next_pts++;
    pic->quality = obj->enc_quality;
    pic->pict_type = AV_PICTURE_TYPE_NONE;  // let the encoder choose
    // A refused picture counts as one kept back: nothing to write.
    if (avcodec_send_frame(obj->enc_ctx, pic) < 0) return 0;
    return write_ready_packets(obj) ? 0 : 1;
}

int32_t prvFFM_ENC_WriteVideoFrame(FFM_EasyObj *obj, const uint8_t *bytes, uint32_t count) {
    // Refused before anything changes: no open output, or more bytes than the
    // picture holds.
    if (!output_open(obj) || !bytes) return 1;
    const int size = picture_bytes(obj->picture);
    if (size <= 0 || count > static_cast<uint32_t>(size)) return 1;
    AVFrame *pic = prvFFM_ENC_NextPicture(obj);
    if (!pic) return 1;
    std::memcpy(pic->data[0], bytes, count);  // the one copy of the picture
    return prvFFM_ENC_SendPicture(obj);
}

// Called by prvFFM_ENC_Close before the trailer: what the encoder still
// holds back is written, so that n pictures in give n pictures out.
void prvFFM_ENC_Drain(FFM_EasyObj *obj) {
    if (!output_open(obj)) return;
    if (avcodec_send_frame(obj->enc_ctx, nullptr) == 0) write_ready_packets(obj);
}
