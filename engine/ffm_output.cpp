// Opening and closing the encoder side (see ffm_output.h).
//
// The muxer checks the stream against what its container can hold (a .y4m
// takes only some YUV formats) before the file is created
// (ffm_muxer_check.h).
#include "engine/ffm_output.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "common/ffm_text.h"
#include "engine/ffm_budget.h"
#include "engine/ffm_compat.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_muxer_check.h"
#include "engine/ffm_pixfmt.h"
#include "engine/ffm_quantiser.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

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

}  // namespace

namespace ffm {

bool Output::is_open() const {
    return header_written_ && enc_ctx_ && input_picture_ && enc_packet_ && video_st_ && outctx_;
}

AVRational Output::tick() const { return enc_ctx_ ? enc_ctx_->time_base : AVRational{0, 1}; }

void Output::close() {
    enc_ctx_.reset();
    // Reference-counted from input_pool_: freeing the frames gives their buffers back.
    held_.reset();
    content_.reset();
    input_picture_.reset();
    enc_packet_.reset();
    video_st_ = nullptr;  // freed with the context
    outctx_.reset();
    // Last: the pool goes once every buffer has come back, and the muxer may
    // have held one until it was freed just above.
    input_pool_.reset();
    record_picture_.reset();
    sws_.reset();
    stand_in_.reset();
    outfmt_ = nullptr;
    record_fmt_ = AV_PIX_FMT_NONE;
    record_width_ = record_height_ = 0;
    padded_ = false;
    picture_ticks_ = 1;
    held_pts_ = 0;
    next_pts_ = 0;
    longest_gap_ = 0;
    cut_ = 0;
    quality_ = 0;
    header_written_ = false;
    durations_.clear();
    // The timeline stays, for a look at what a finished output holds.
}

Status Output::open(const FilePath &name, const FFM_EncParam &param, const OutputOptions &options) {
    // One output per object: a second open would orphan the first, and a
    // failed open has left its remains for the release.
    if (outctx_) return {Code::refused, "an output is open already"};
    timeline_ = OutputTimeline{};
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
    timeline_.constant_rate = holds_constant_rate(outfmt_);

    // The codec FFmpeg guesses for the name, not the container's default
    // field: for image2 that says MJPEG even for a .png name.
    const AVCodecID codec = options.encoder ? options.encoder->id
                                            : av_guess_codec(outfmt_, nullptr, url.c_str(), nullptr,
                                                             AVMEDIA_TYPE_VIDEO);
    if (codec == AV_CODEC_ID_NONE)
        return {Code::no_video_codec,
                std::string("its container (") + outfmt_->name + ") takes no video"};
    const AVCodec *encoder = options.encoder ? options.encoder : avcodec_find_encoder(codec);
    if (Status s = add_video_stream(param, encoder, codec, options); !s.ok()) return s;
    if (!encoder)
        return {Code::encoder_missing,
                std::string("no encoder for ") + avcodec_get_name(codec) + " in this build"};
    if (Status s = open_encoder(encoder, param, options); !s.ok()) return s;
    AVCodecContext *ctx = enc_ctx_.get();
    const int described = avcodec_parameters_from_context(video_st_->codecpar, ctx);
    if (described < 0) {
        diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "describing the stream", described);
        return ffmpeg_status(Code::output_memory, "describing the stream", described);
    }
    if (ctx->framerate.num > 0 && ctx->framerate.den > 0)
        picture_ticks_ =
            std::max<int64_t>(1, av_rescale_q(1, av_inv_q(ctx->framerate), ctx->time_base));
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
    longest_gap_ = longest_gap(outfmt_, ctx, video_st_->time_base);
    return {};
}

namespace {

// An encoder context for `encoder` set up from the record at `width` x
// `height` in `fmt`, with its quantiser; `quality` gets the lambda each
// picture carries.
CodecContextPtr encoder_context(const AVCodec *encoder, AVCodecID codec, const FFM_EncParam &param,
                                const AVOutputFormat *outfmt, const OutputOptions &options,
                                AVPixelFormat fmt, int width, int height, int32_t *quality) {
    // A context made for the encoder carries that encoder's own defaults
    // (libx264 and libvpx rely on them).
    CodecContextPtr ctx(avcodec_alloc_context3(encoder));
    if (!ctx) return ctx;
    ctx->codec_id = codec;
    configure_encoder(ctx.get(), param, outfmt, options.rate, options.tick);
    ctx->pix_fmt = fmt;
    ctx->width = width;
    ctx->height = height;
    const AVRational sar = options.sample_aspect;
    if (sar.num > 0 && sar.den > 0)
        av_reduce(&ctx->sample_aspect_ratio.num, &ctx->sample_aspect_ratio.den, sar.num, sar.den,
                  INT_MAX);
    *quality = apply_quantiser(ctx.get(), encoder, param.qscale);
    return ctx;
}

}  // namespace

Status Output::add_video_stream(const FFM_EncParam &param, const AVCodec *encoder, AVCodecID codec,
                                const OutputOptions &options) {
    AVStream *st = avformat_new_stream(outctx_.get(), nullptr);
    if (!st) return {Code::stream_failed, "out of memory"};
    // The record's pictures, and the encoder's: the record's format where
    // the encoder takes it at that size, else the closest one that fits.
    record_fmt_ = pixfmt_from_interface(param.pix_fmt);
    record_width_ = param.width;
    record_height_ = param.height;
    AVPixelFormat fmt = record_fmt_;
    if (encoder && record_fmt_ != AV_PIX_FMT_NONE && encoder_takes(encoder, record_fmt_) &&
        !size_fits(record_fmt_, param.width, param.height)) {
        const AVPixelFormat fit =
            fitting_format(encoder, record_fmt_, param.width, param.height, false);
        if (fit != AV_PIX_FMT_NONE) fmt = fit;
    }
    CodecContextPtr ctx = encoder_context(encoder, codec, param, outfmt_, options, fmt, param.width,
                                          param.height, &quality_);
    if (!ctx) return {Code::stream_failed, "out of memory"};

    st->id = 0;
    // A wish: the muxer may replace it while writing the header.
    st->time_base = ctx->time_base;
    st->avg_frame_rate = ctx->framerate;
    st->sample_aspect_ratio = ctx->sample_aspect_ratio;
    video_st_ = st;
    enc_ctx_ = std::move(ctx);
    return {};
}

Status Output::open_encoder(const AVCodec *encoder, const FFM_EncParam &param,
                            const OutputOptions &options) {
    AVCodecContext *ctx = enc_ctx_.get();
    int opened = avcodec_open2(ctx, encoder, nullptr);
    // A size the subsampling does not divide, refused by an encoder that has
    // no format for it: padded to the next size it divides. A format FFmpeg
    // does not know (refused at the open from FFmpeg 7.1 on) has no size to pad.
    std::string padded_size;
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(ctx->pix_fmt);
    if (opened < 0 && d && !size_fits(ctx->pix_fmt, ctx->width, ctx->height)) {
        diag::ffmpeg_failed(ctx, AV_LOG_WARNING, "opening the encoder at an odd size", opened);
        const int wm = (1 << d->log2_chroma_w) - 1, hm = (1 << d->log2_chroma_h) - 1;
        int32_t quality = 0;
        CodecContextPtr padded =
            encoder_context(encoder, ctx->codec_id, param, outfmt_, options, ctx->pix_fmt,
                            (ctx->width + wm) & ~wm, (ctx->height + hm) & ~hm, &quality);
        if (padded && (d->flags & AV_PIX_FMT_FLAG_PLANAR)) {
            padded_size = std::to_string(padded->width) + "x" + std::to_string(padded->height);
            const int again = avcodec_open2(padded.get(), encoder, nullptr);
            if (again >= 0) {
                enc_ctx_ = std::move(padded);
                quality_ = quality;
                padded_ = true;
                return {};
            }
            opened = again;
        }
    }
    if (opened < 0) {
        diag::ffmpeg_failed(ctx, AV_LOG_ERROR, "opening the encoder", opened);
        std::string why = padded_size.empty()
                              ? size_problem(ctx->pix_fmt, ctx->width, ctx->height)
                              : "neither at " + std::to_string(ctx->width) + "x" +
                                    std::to_string(ctx->height) + " nor padded to " + padded_size;
        if (why.empty()) why = diag::error_text(opened);
        return {Code::encoder_refused,
                std::string("its encoder (") + encoder->name + ") refuses the settings: " + why};
    }
    return {};
}

}  // namespace ffm
