// Opening and closing the encoder side: an output file in the container
// guessed from its name, with one video stream in the codec FFmpeg guesses
// for that name, encoded at a fixed quantiser from the caller's FFM_EncParam
// record.
//
// The muxer checks the stream against what its container can hold (a .y4m
// takes only some YUV formats) before the file is created: on an output
// context of its own whose byte stream takes every byte and keeps none, so
// that a refused output neither leaves a new empty file behind nor empties
// an existing one.
#include <cstring>
#include <string>

#include "common/ffm_text.h"
#include "engine/ffm_compat.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_object.h"
#include "engine/ffm_quantiser.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

using ffm::diag::Enc;

namespace ffm {

bool EncoderSide::is_open() const {
    return header_written && enc_ctx && input_picture && enc_packet && video_st && outctx;
}

void EncoderSide::close() {
    enc_ctx.reset();
    // Reference-counted from input_pool: freeing the frame gives its buffer back.
    input_picture.reset();
    enc_packet.reset();
    video_st = nullptr;  // freed with the context
    outctx.reset();
    // Last: the pool goes once every buffer has come back, and the muxer may
    // have held one until it was freed just above.
    input_pool.reset();
    enc_sws.reset();
    enc_picture.reset();
    outfmt = nullptr;
    next_pts = 0;
    quality = 0;
    header_written = 0;
}

}  // namespace ffm

namespace {

// Every nested open the muxer could ask for is refused.
int refuse_open(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
}

// A byte stream that takes every byte and keeps only its position and size:
// seekable, as a file is.
struct Discard {
    int64_t pos = 0, size = 0;
};

int discard_write(void *opaque, ffm::compat::AvioWriteBuffer, int n) {
    auto *d = static_cast<Discard *>(opaque);
    d->pos += n;
    if (d->pos > d->size) d->size = d->pos;
    return n;
}

int64_t discard_seek(void *opaque, int64_t offset, int whence) {
    auto *d = static_cast<Discard *>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return d->size;
        case SEEK_SET:
            d->pos = offset;
            break;
        case SEEK_CUR:
            d->pos += offset;
            break;
        case SEEK_END:
            d->pos = d->size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    return d->pos;
}

struct DiscardStreamFree {
    void operator()(AVIOContext *pb) const {
        av_freep(&pb->buffer);
        avio_context_free(&pb);
    }
};
using DiscardStreamPtr = std::unique_ptr<AVIOContext, DiscardStreamFree>;

// True when the muxer takes `st` as it is: its initialisation runs on a
// context of its own, writing into a stream that keeps nothing. A muxer that
// opens its own files (image sequences) is checked on the real output, where
// nothing is created before that check.
bool muxer_takes(const AVOutputFormat *fmt, const AVStream *st, const char *url) {
    if (fmt->flags & AVFMT_NOFILE) return true;
    AVFormatContext *made = nullptr;
    if (avformat_alloc_output_context2(&made, fmt, nullptr, url) < 0 || !made) return false;
    ffm::OutputPtr probe(made);
    probe->io_open = refuse_open;
    AVStream *copy = avformat_new_stream(probe.get(), nullptr);
    if (!copy || avcodec_parameters_copy(copy->codecpar, st->codecpar) < 0) return false;
    copy->id = st->id;
    copy->time_base = st->time_base;
    copy->avg_frame_rate = st->avg_frame_rate;

    constexpr int kBufferBytes = 4096;
    auto *buffer = static_cast<uint8_t *>(av_malloc(kBufferBytes));
    if (!buffer) return false;
    Discard sink;
    DiscardStreamPtr pb(
        avio_alloc_context(buffer, kBufferBytes, 1, &sink, nullptr, discard_write, discard_seek));
    if (!pb) {
        av_free(buffer);
        return false;
    }
    pb->seekable = AVIO_SEEKABLE_NORMAL;
    probe->pb = pb.get();
    const int taken = avformat_init_output(probe.get(), nullptr);
    probe->pb = nullptr;  // the probe's own deleter must not close it
    if (taken < 0)
        ffm::diag::ffmpeg_failed(probe.get(), AV_LOG_ERROR, "checking the output", taken);
    return taken >= 0;
}

// Opens the file for a muxer that writes through one byte stream. The name is
// read as a plain file, never as a URL or another protocol.
bool open_file(AVFormatContext *ctx, const char *name) {
    if (ctx->oformat->flags & AVFMT_NOFILE) return true;
    const std::string url = "file:" + ffm::path_for_ffmpeg(name);
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int r = avio_open2(&ctx->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) ffm::diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "creating the output file", r);
    return r >= 0;
}

}  // namespace

// Every failure returns 1 and leaves what it made for prvFFM_ENC_Close.
int32_t prvFFM_ENC_Open(FFM_EasyObj *obj, const char *name, const FFM_EncParam *param) {
    ffm::EncoderSide &enc = obj->enc;
    enc.outfmt = av_guess_format(nullptr, name, nullptr);
    if (!enc.outfmt) {
        ffm::diag::print(Enc::no_output_format);
        return 1;
    }
    const std::string url = ffm::path_for_ffmpeg(name);
    // Allocates the muxer's private data too, which was the parameter step's job.
    AVFormatContext *made = nullptr;
    const int alloc = avformat_alloc_output_context2(&made, enc.outfmt, nullptr, url.c_str());
    if (alloc < 0 || !made) {
        if (alloc < 0) ffm::diag::ffmpeg_failed(nullptr, AV_LOG_ERROR, "making the output", alloc);
        ffm::diag::print(Enc::memory);
        return 1;
    }
    enc.outctx.reset(made);
    // Files a muxer opens by itself (image sequences) are plain files too.
    av_opt_set(enc.outctx.get(), "protocol_whitelist", "file", 0);

    // The codec FFmpeg guesses for the name, not the container's default
    // field: for image2 that says MJPEG even for a .png name.
    enc.video_st = nullptr;
    const AVCodecID codec = av_guess_codec(enc.outfmt, nullptr, name, nullptr, AVMEDIA_TYPE_VIDEO);
    if (codec != AV_CODEC_ID_NONE) enc.video_st = prvFFM_ENC_AddVideoStream(obj, param, codec);
    if (!enc.video_st) return 1;  // no video in this container, or no stream

    AVCodecContext *ctx = enc.enc_ctx.get();
    const AVCodec *encoder = avcodec_find_encoder(ctx->codec_id);
    if (!encoder) {
        ffm::diag::print(Enc::codec_not_found);
        return 1;
    }
    const int opened = avcodec_open2(ctx, encoder, nullptr);
    if (opened < 0) {
        ffm::diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "opening the encoder", opened);
        ffm::diag::print(Enc::codec_open);
        return 1;
    }
    const int described = avcodec_parameters_from_context(enc.video_st->codecpar, ctx);
    if (described < 0) {
        ffm::diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "describing the stream", described);
        ffm::diag::print(Enc::memory);
        return 1;
    }
    enc.enc_packet.reset(av_packet_alloc());
    if (!enc.enc_packet) {
        ffm::diag::print(Enc::video_buffer);
        return 1;
    }
    if (!prvFFM_ENC_MakeInputPicture(enc)) {
        ffm::diag::print(Enc::alloc_picture);
        return 1;
    }
    if (!muxer_takes(enc.outfmt, enc.video_st, url.c_str())) {
        ffm::diag::print(Enc::invalid_parameters);
        return 1;
    }
    av_dump_format(enc.outctx.get(), 0, name, 1);
    if (!open_file(enc.outctx.get(), name)) {
        ffm::diag::print(Enc::open_file, name);
        return 1;
    }
    // The real output checks again: a file that turns out not to be
    // seekable, or a muxer that opens its own files.
    const int initialised = avformat_init_output(enc.outctx.get(), nullptr);
    if (initialised < 0) {
        ffm::diag::ffmpeg_failed(enc.outctx.get(), AV_LOG_ERROR, "starting the output",
                                 initialised);
        ffm::diag::print(Enc::invalid_parameters);
        return 1;
    }
    const int header = avformat_write_header(enc.outctx.get(), nullptr);
    if (header < 0) {
        ffm::diag::ffmpeg_failed(enc.outctx.get(), AV_LOG_ERROR, "writing the header", header);
        ffm::diag::print(Enc::write_header);
        return 1;
    }
    enc.header_written = 1;
    return 0;
}

AVStream *prvFFM_ENC_AddVideoStream(FFM_EasyObj *obj, const FFM_EncParam *param, int32_t codec_id) {
    ffm::EncoderSide &enc = obj->enc;
    AVStream *st = avformat_new_stream(enc.outctx.get(), nullptr);
    // A context made for the encoder carries that encoder's own defaults
    // (libx264 and libvpx rely on them). Without an encoder the open fails
    // with "codec not found" right after.
    const AVCodec *encoder = avcodec_find_encoder(static_cast<AVCodecID>(codec_id));
    ffm::CodecContextPtr ctx(st ? avcodec_alloc_context3(encoder) : nullptr);
    if (!ctx) {
        ffm::diag::print(Enc::alloc_stream);
        return nullptr;
    }
    ctx->codec_id = static_cast<AVCodecID>(codec_id);
    prvFFM_ENC_Configure(ctx.get(), *param, enc.outfmt);
    enc.quality = ffm::apply_quantiser(ctx.get(), encoder, param->qscale);

    st->id = 0;
    // A wish: the muxer may replace it while writing the header.
    st->time_base = ctx->time_base;
    st->avg_frame_rate = ctx->framerate;
    enc.enc_ctx = std::move(ctx);

    if (param != &obj->encparam) std::memcpy(&obj->encparam, param, sizeof obj->encparam);
    return st;
}
