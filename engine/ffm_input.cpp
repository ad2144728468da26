// Opening and closing the decoder side (the container and the decoder of its
// first video stream), and reporting clip information.
#include "engine/ffm_input.h"

#include <cstring>
#include <string>

#include "common/ffm_text.h"
#include "engine/ffm_analysis.h"
#include "engine/ffm_demuxer.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_pixfmt.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace ffm {

namespace {

// " (only audio, subtitle)", or " (no streams at all)": what a file without
// video holds.
std::string stream_kinds(const AVFormatContext *ctx) {
    std::string kinds;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const char *k = av_get_media_type_string(ctx->streams[i]->codecpar->codec_type);
        const std::string kind = k ? k : "unknown";
        if (kinds.find(kind) == std::string::npos) kinds += (kinds.empty() ? "" : ", ") + kind;
    }
    return kinds.empty() ? " (no streams at all)" : " (only " + kinds + ")";
}

}  // namespace

Status check_input_file(const FilePath &path, uint64_t *size) {
    *size = 0;
    if (!path.valid())
        return {Code::bad_name, conversion_code_page() == plat::kCodePageUtf8
                                    ? "the name is not valid UTF-8, which the library needs"
                                    : "the name is not valid text in the code page of file names"};
    switch (plat::regular_file_size(path.wide(), size)) {
        case plat::FileOpen::ok:
            break;
        case plat::FileOpen::missing:
            return {Code::no_such_file, "no such file"};
        case plat::FileOpen::denied:
            return {Code::access_denied, "permission denied"};
        case plat::FileOpen::directory:
            return {Code::not_a_file, "it is a directory"};
        case plat::FileOpen::not_regular:
            return {Code::not_a_file, "not a regular file"};
        case plat::FileOpen::failed:
            return {Code::no_such_file, "it cannot be opened"};
    }
    if (*size == 0) return {Code::empty_file, "the file is empty"};
    return {};
}

Status Input::open_byte_stream(const std::string &url) {
    const AVIOInterruptCB cb = budget_.callback();
    AVDictionary *io_opts = nullptr;
    av_dict_set(&io_opts, "protocol_whitelist", "file", 0);
    AVIOContext *pb = nullptr;
    const int io = avio_open2(&pb, url.c_str(), AVIO_FLAG_READ, &cb, &io_opts);
    av_dict_free(&io_opts);
    if (io < 0) {
        diag::ffmpeg_failed(nullptr, AV_LOG_ERROR, "opening the input", io);
        return ffmpeg_status(Code::not_media, "it cannot be opened", io);
    }
    in_pb_.reset(pb);
    budget_.watch(pb);
    return {};
}

Status Input::open_container(const AVInputFormat *format, int64_t probesize,
                             int64_t analyzeduration) {
    // A container opened before is replaced; the byte stream is ours and
    // stays open, read again from its start.
    inctx_.reset();
    const int64_t rewound = avio_seek(in_pb_.get(), 0, SEEK_SET);
    if (rewound < 0) {
        diag::ffmpeg_failed(nullptr, AV_LOG_ERROR, "rewinding the input",
                            static_cast<int>(rewound));
        return ffmpeg_status(Code::not_media, "it cannot be read again from its start",
                             static_cast<int>(rewound));
    }

    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx) return {Code::out_of_memory, "out of memory"};
    ctx->pb = in_pb_.get();
    ctx->io_open = refuse_nested_open;
    ctx->interrupt_callback = budget_.callback();
    ctx->protocol_whitelist = av_strdup("file");
    if (probesize > 0) ctx->probesize = probesize;
    if (analyzeduration > 0) ctx->max_analyze_duration = analyzeduration;
    if (!ctx->protocol_whitelist) {
        avformat_free_context(ctx);
        return {Code::out_of_memory, "out of memory"};
    }
    if (!format) {
        Refusal why = Refusal::kNone;
        std::string detail;
        int64_t vetted = 0;
        format = find_demuxer(in_pb_.get(), url_.c_str(), ctx, &why, &detail, &vetted);
        if (!format) {
            avformat_free_context(ctx);
            return refusal_status(why, detail);
        }
        budget_.header_vetted(vetted);
    }
    budget_.container_opening();  // what the header walk vetted is no reason to stop
    const int opened = avformat_open_input(&ctx, url_.c_str(), format, nullptr);  // frees ctx
    if (opened != 0) {
        diag::ffmpeg_failed(nullptr, AV_LOG_ERROR, "opening the container", opened);
        if (budget_.spent()) return {Code::over_budget, budget_.why()};
        return ffmpeg_status(
            Code::not_media,
            ("not a media file (as " + std::string(format->name) + ", it cannot be read)").c_str(),
            opened);
    }
    budget_.follow_streams(ctx);
    inctx_.reset(ctx);
    return {};
}

Status Input::open_decoder() {
    const AVStream *st = inctx_->streams[video_index_];
    budget_.follow_streams(inctx_.get());  // with the sizes the analysis found
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        const AVCodecID id = st->codecpar->codec_id;
        if (id == AV_CODEC_ID_NONE) {
            char tag[AV_FOURCC_MAX_STRING_SIZE] = {0};
            av_fourcc_make_string(tag, st->codecpar->codec_tag);
            return {Code::no_decoder,
                    std::string("no decoder for its video (an unknown codec, tag ") + tag + ")"};
        }
        return {Code::no_decoder, std::string("no decoder for its video (") + avcodec_get_name(id) +
                                      ") in this build"};
    }
    CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return {Code::out_of_memory, "out of memory"};
    const int described = avcodec_parameters_to_context(ctx.get(), st->codecpar);
    if (described < 0) {
        diag::ffmpeg_failed(ctx.get(), AV_LOG_ERROR, "describing the decoder", described);
        return ffmpeg_status(Code::decoder_failed, "its decoder cannot be set up", described);
    }
    ctx->pkt_timebase = st->time_base;
    // Single-threaded on purpose: frame threads delay the first picture and
    // multiply memory, and the library starts no thread of its own.
    ctx->thread_count = 1;
    budget::limit_pictures(ctx.get());
    const int opened = avcodec_open2(ctx.get(), codec, nullptr);
    if (opened < 0) {
        diag::ffmpeg_failed(ctx.get(), AV_LOG_ERROR, "opening the decoder", opened);
        return ffmpeg_status(
            Code::decoder_failed,
            (std::string("its video (") + codec->name + ") cannot be decoded").c_str(), opened);
    }
    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) return {Code::out_of_memory, "out of memory"};

    setup_ = budget::read_stream_setup(ctx.get());
    dec_ctx_ = std::move(ctx);
    frame_ = std::move(frame);
    packet_ = std::move(packet);
    return {};
}

void Input::close_decoder() {
    dec_ctx_.reset();
    setup_ = budget::StreamSetup{};
    frame_.reset();
    packet_.reset();
    video_index_ = -1;
    read_ = ReadState{};
    stop_ = Status{};
    video_end_ = AV_NOPTS_VALUE;
}

Status Input::open(const FilePath &path, OpenFor how) {
    // One input per object: a second open would orphan the first.
    if (inctx_ || in_pb_) return {Code::refused, "an input is open already"};
    if (!path.valid()) return {Code::bad_name, "the name does not convert"};
    // The "file:" prefix makes FFmpeg read the name as a plain file, never as
    // a URL ("concat:", "subfile,", "tcp:") or an image-sequence pattern.
    url_ = "file:" + path.for_ffmpeg();
    budget_.start(nullptr);
    Status s = open_byte_stream(url_);
    if (s.ok() && budget_.spent()) s = {Code::over_budget, budget_.why()};
    if (s.ok()) s = open_container(nullptr, 0, 0);
    if (s.ok()) s = open_video(path, how);
    // Without a container nothing stays open: not even the file.
    if (!s.ok() && !inctx_) close();
    return s;
}

Status Input::open_video(const FilePath &path, OpenFor how) {
    if (how == OpenFor::first_picture) {
        Status reopened;
        const bool opened = open_for_picture(&reopened);
        if (opened) diag::stream_summary(inctx_.get(), path.shown().c_str(), false);
        if (opened) return {};
        if (!reopened.ok()) return reopened;
    }
    if (Status s = analyse_streams(); !s.ok()) return s;
    AVFormatContext *ctx = inctx_.get();
    diag::stream_summary(ctx, path.shown().c_str(), false);

    if (Status s = open_first_video(); !s.ok()) return s;
    // Still without a size after the further analysis: no usable video, as
    // for a file without any. The stream stays chosen for the clip
    // information; nothing of it is decoded.
    const AVCodecParameters *par = inctx_->streams[video_index_]->codecpar;
    if (par->width <= 0 || par->height <= 0) {
        dec_ctx_.reset();
        return {Code::no_video, "its video stream shows no picture size in the first " +
                                    budget::mebibytes(budget::kAnalysisBytes) + " or " +
                                    std::to_string(budget::kAnalysisMicroseconds / 60000000) +
                                    " minutes of the stream, as far as this library reads for one"};
    }
    return {};
}

Status Input::open_first_video() {
    const AVStream *video = first_video_stream(inctx_.get());
    video_index_ = video ? video->index : -1;
    if (!video) return {Code::no_video, "no video stream" + stream_kinds(inctx_.get())};
    // No picture of a stream beyond the picture budget could be made.
    if (Status s = budget::stream_size_fits(video->codecpar); !s.ok()) return s;
    return open_decoder();
}

void Input::close() {
    close_decoder();
    inctx_.reset();  // before the byte stream it reads
    in_pb_.reset();
    url_.clear();
    analysis_ = 0;
    budget_ = budget::CallBudget{};
}

const AVStream *Input::video_stream() const {
    if (!inctx_ || video_index_ < 0 || static_cast<unsigned>(video_index_) >= inctx_->nb_streams)
        return nullptr;
    return inctx_->streams[video_index_];
}

int64_t Input::read_position() const {
    const AVFormatContext *in = inctx_.get();
    return in && in->pb ? in->pb->pos : 0;
}

namespace {

void copy_name(char (&field)[32], const AVCodec *codec) {
    // strncpy with a count of 31: the last byte keeps the record's zero.
    std::strncpy(field, codec ? codec->name : "", sizeof field - 1);
}

}  // namespace

void fill_clip_info(const AVFormatContext *ctx, FFM_ClipInfo *info) {
    std::memset(info, 0, sizeof *info);
    if (!ctx) return;
    if (ctx->iformat && ctx->iformat->name)
        std::strncpy(info->format_name, ctx->iformat->name, sizeof info->format_name - 1);

    if (ctx->duration != AV_NOPTS_VALUE) {
        const int64_t d = ctx->duration;
        const auto total = static_cast<int32_t>(d / 1000000);
        info->dur_microseconds = static_cast<int32_t>(d % 1000000);
        info->dur_hours = total / 3600;
        info->dur_minutes = (total / 60) % 60;
        info->dur_seconds = total % 60;
    }

    bool video_done = false, audio_done = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *st = ctx->streams[i];
        const AVCodecParameters *par = st->codecpar;
        const AVCodec *dec = avcodec_find_decoder(par->codec_id);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !video_done) {
            video_done = true;
            info->video_decoder_found = dec ? 1 : 0;
            info->video_width = par->width;
            info->video_height = par->height;
            info->video_pixfmt = pixfmt_to_interface(static_cast<AVPixelFormat>(par->format));
            copy_name(info->video_codec_name, dec);
            if (st->r_frame_rate.num != 0 && st->r_frame_rate.den != 0)
                info->video_frame_rate = static_cast<float>(
                    static_cast<double>(st->r_frame_rate.num) / st->r_frame_rate.den);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && !audio_done) {
            audio_done = true;
            info->audio_decoder_found = dec ? 1 : 0;
            info->audio_sample_rate = par->sample_rate;
            info->audio_channels = par->ch_layout.nb_channels;
            copy_name(info->audio_codec_name, dec);
        }
    }
}

}  // namespace ffm
