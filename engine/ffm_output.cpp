// Opening and closing the encoder side (see ffm_output.h).
//
// The muxer checks the stream against what its container can hold (a .y4m
// takes only some YUV formats) before the file is created: on an output
// context of its own whose byte stream takes every byte and keeps none, so
// that a refused output neither leaves a new empty file behind nor empties
// an existing one.
#include "engine/ffm_output.h"

#include <string>

#include "common/ffm_text.h"
#include "engine/ffm_budget.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_quantiser.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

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

int discard_write(void *opaque, uint8_t *, int n) {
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
int open_file(AVFormatContext *ctx, const ffm::FilePath &name) {
    if (ctx->oformat->flags & AVFMT_NOFILE) return 0;
    const std::string url = "file:" + name.for_ffmpeg();
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "protocol_whitelist", "file", 0);
    const int r = avio_open2(&ctx->pb, url.c_str(), AVIO_FLAG_WRITE, nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) ffm::diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "creating the output file", r);
    return r;
}

// Why an encoder may refuse a size: chroma planes of half the width or
// height need it even. Empty when the size suits the format.
std::string size_problem(AVPixelFormat fmt, int width, int height) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
    if (!d) return "";
    const char *name = av_get_pix_fmt_name(fmt);
    const int wm = (1 << d->log2_chroma_w) - 1, hm = (1 << d->log2_chroma_h) - 1;
    if (width & wm)
        return "its width " + std::to_string(width) + " is not a multiple of " +
               std::to_string(wm + 1) + ", which " + name + " needs";
    if (height & hm)
        return "its height " + std::to_string(height) + " is not a multiple of " +
               std::to_string(hm + 1) + ", which " + name + " needs";
    return "";
}

}  // namespace

namespace ffm {

bool Output::is_open() const {
    return header_written_ && enc_ctx_ && input_picture_ && enc_packet_ && video_st_ && outctx_;
}

void Output::close() {
    enc_ctx_.reset();
    // Reference-counted from input_pool_: freeing the frame gives its buffer back.
    input_picture_.reset();
    enc_packet_.reset();
    video_st_ = nullptr;  // freed with the context
    outctx_.reset();
    // Last: the pool goes once every buffer has come back, and the muxer may
    // have held one until it was freed just above.
    input_pool_.reset();
    loop_sws_.reset();
    loop_stand_in_.reset();
    outfmt_ = nullptr;
    next_pts_ = 0;
    quality_ = 0;
    header_written_ = false;
}

Status Output::open(const FilePath &name, const FFM_EncParam &param) {
    // One output per object: a second open would orphan the first, and a
    // failed open has left its remains for the release.
    if (outctx_) return {Code::refused, "an output is open already"};
    if (!name.valid()) return {Code::output_unwritable, "the name does not convert"};
    const std::string &url = name.for_ffmpeg();
    outfmt_ = av_guess_format(nullptr, url.c_str(), nullptr);
    if (!outfmt_) return {Code::no_output_format, "no container is known for the name's extension"};
    // Allocates the muxer's private data too, which was the parameter step's job.
    AVFormatContext *made = nullptr;
    const int alloc = avformat_alloc_output_context2(&made, outfmt_, nullptr, url.c_str());
    if (alloc < 0 || !made) {
        if (alloc < 0) diag::ffmpeg_failed(nullptr, AV_LOG_ERROR, "making the output", alloc);
        return {Code::output_memory, "out of memory"};
    }
    outctx_.reset(made);
    // Files a muxer opens by itself (image sequences) are plain files too.
    av_opt_set(outctx_.get(), "protocol_whitelist", "file", 0);

    // The codec FFmpeg guesses for the name, not the container's default
    // field: for image2 that says MJPEG even for a .png name.
    const AVCodecID codec =
        av_guess_codec(outfmt_, nullptr, url.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    if (codec == AV_CODEC_ID_NONE)
        return {Code::no_video_codec,
                std::string("its container (") + outfmt_->name + ") takes no video"};
    if (Status s = add_video_stream(param, codec); !s.ok()) return s;

    AVCodecContext *ctx = enc_ctx_.get();
    const AVCodec *encoder = avcodec_find_encoder(ctx->codec_id);
    if (!encoder)
        return {Code::encoder_missing, std::string("no encoder for ") +
                                           avcodec_get_name(ctx->codec_id) + " in this build"};
    const int opened = avcodec_open2(ctx, encoder, nullptr);
    if (opened < 0) {
        diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "opening the encoder", opened);
        std::string why = size_problem(ctx->pix_fmt, ctx->width, ctx->height);
        if (why.empty()) why = diag::error_text(opened);
        return {Code::encoder_refused,
                std::string("its encoder (") + encoder->name + ") refuses the settings: " + why};
    }
    const int described = avcodec_parameters_from_context(video_st_->codecpar, ctx);
    if (described < 0) {
        diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "describing the stream", described);
        return ffmpeg_status(Code::output_memory, "describing the stream", described);
    }
    enc_packet_.reset(av_packet_alloc());
    if (!enc_packet_) return {Code::packet_memory, "out of memory"};
    if (!make_input_picture()) return {Code::picture_memory, "out of memory"};
    if (!muxer_takes(outfmt_, video_st_, url.c_str()))
        return {Code::output_refused, std::string("its container (") + outfmt_->name +
                                          ") refuses the stream as it is set up"};
    diag::stream_summary(outctx_.get(), name.shown().c_str(), true);
    if (const int r = open_file(outctx_.get(), name); r < 0)
        return ffmpeg_status(Code::output_unwritable, "the file cannot be created", r);
    // The real output checks again: a file that turns out not to be
    // seekable, or a muxer that opens its own files.
    const int initialised = avformat_init_output(outctx_.get(), nullptr);
    if (initialised < 0) {
        diag::ffmpeg_failed(outctx_.get(), AV_LOG_ERROR, "starting the output", initialised);
        return ffmpeg_status(Code::output_refused, "its container refuses the stream", initialised);
    }
    const int header = avformat_write_header(outctx_.get(), nullptr);
    if (header < 0) {
        diag::ffmpeg_failed(outctx_.get(), AV_LOG_ERROR, "writing the header", header);
        return ffmpeg_status(Code::header_failed, "its header cannot be written", header);
    }
    header_written_ = true;
    return {};
}

Status Output::add_video_stream(const FFM_EncParam &param, AVCodecID codec_id) {
    AVStream *st = avformat_new_stream(outctx_.get(), nullptr);
    // A context made for the encoder carries that encoder's own defaults
    // (libx264 and libvpx rely on them). Without an encoder the open fails
    // with "codec not found" right after.
    const AVCodec *encoder = avcodec_find_encoder(codec_id);
    CodecContextPtr ctx(st ? avcodec_alloc_context3(encoder) : nullptr);
    if (!ctx) return {Code::stream_failed, "out of memory"};
    ctx->codec_id = codec_id;
    configure_encoder(ctx.get(), param, outfmt_);
    quality_ = apply_quantiser(ctx.get(), encoder, param.qscale);

    st->id = 0;
    // A wish: the muxer may replace it while writing the header.
    st->time_base = ctx->time_base;
    st->avg_frame_rate = ctx->framerate;
    video_st_ = st;
    enc_ctx_ = std::move(ctx);
    return {};
}

}  // namespace ffm
