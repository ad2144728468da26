// Opening and closing the decoder side (the container and the decoder of its
// first video stream), and reporting clip information.
#include <cstring>
#include <string>

#include "common/ffm_guard.h"
#include "common/ffm_text.h"
#include "engine/ffm_analysis.h"
#include "engine/ffm_demuxer.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_object.h"
#include "engine/ffm_pixfmt.h"

extern "C" {
#include <libavutil/dict.h>
}

namespace {

// The "file:" prefix makes FFmpeg read the name as a plain file, never as a
// URL ("concat:", "subfile,", "tcp:") or an image-sequence pattern.
std::string plain_file_url(const char *path) { return "file:" + ffm::path_for_ffmpeg(path); }

}  // namespace

int32_t prvFFM_DEC_OpenContainer(FFM_EasyObj *obj, const char *url, const AVInputFormat *format,
                                 const ffm::AnalysisBudget &budget) {
    ffm::DecoderSide &dec = obj->dec;
    // A container opened before is replaced; the byte stream is ours and
    // stays open, read again from its start.
    dec.inctx.reset();
    const int64_t rewound = avio_seek(dec.in_pb.get(), 0, SEEK_SET);
    if (rewound < 0) {
        ffm::diag::ffmpeg_failed(nullptr, AV_LOG_ERROR, "rewinding the input",
                                 static_cast<int>(rewound));
        return -1;
    }

    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx) return -1;
    ctx->pb = dec.in_pb.get();
    ctx->io_open = ffm::refuse_nested_open;
    ctx->interrupt_callback = ffm::budget::interrupt_callback(obj);
    ctx->protocol_whitelist = av_strdup("file");
    if (budget.probesize > 0) ctx->probesize = budget.probesize;
    if (budget.analyzeduration > 0) ctx->max_analyze_duration = budget.analyzeduration;
    if (!format) {
        ffm::budget::HeaderCheck header;
        format = ffm::find_demuxer(dec.in_pb.get(), url, ctx, nullptr, &header);
        if (!header.fits()) ffm::diag::budget_refused(nullptr, header.refusal);
        obj->budget.header_vetted(header.vetted_bytes);
    }
    if (!ctx->protocol_whitelist || !format) {
        avformat_free_context(ctx);
        return -1;
    }
    obj->budget.container_opening();
    const int opened = avformat_open_input(&ctx, url, format, nullptr);  // frees ctx on failure
    if (opened != 0) {
        ffm::diag::ffmpeg_failed(nullptr, AV_LOG_ERROR, "opening the container", opened);
        return -1;
    }
    obj->budget.follow_streams(ctx);
    dec.inctx.reset(ctx);
    return 0;
}

int32_t prvFFM_DEC_OpenDecoder(FFM_EasyObj *obj) {
    ffm::DecoderSide &dec = obj->dec;
    const AVStream *st = dec.inctx->streams[dec.video_index];
    obj->budget.follow_streams(dec.inctx.get());  // sizes the analysis found
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) {
        ffm::diag::unsupported_codec();
        return 1;
    }
    ffm::CodecContextPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) return 1;
    const int described = avcodec_parameters_to_context(ctx.get(), st->codecpar);
    if (described < 0) {
        ffm::diag::ffmpeg_failed(ctx.get(), AV_LOG_ERROR, "describing the decoder", described);
        return 1;
    }
    ctx->pkt_timebase = st->time_base;
    // Single-threaded on purpose: frame threads delay the first picture and
    // multiply memory, and the library starts no thread of its own.
    ctx->thread_count = 1;
    ffm::budget::limit_pictures(ctx.get());
    const int opened = avcodec_open2(ctx.get(), codec, nullptr);
    if (opened < 0) {
        ffm::diag::ffmpeg_failed(ctx.get(), AV_LOG_ERROR, "opening the decoder", opened);
        return 1;
    }
    ffm::FramePtr frame(av_frame_alloc());
    ffm::PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) return 1;

    dec.dec_codec = codec;
    dec.dec_ctx = std::move(ctx);
    dec.dec_frame = std::move(frame);
    dec.packet = std::move(packet);
    return 0;
}

int32_t prvFFM_DEC_Open(const char *path, FFM_EasyObj *obj) {
    ffm::DecoderSide &dec = obj->dec;
    const std::string url = plain_file_url(path);
    ffm::budget::start_call(obj, true);
    const AVIOInterruptCB budget = ffm::budget::interrupt_callback(obj);
    AVDictionary *io_opts = nullptr;
    av_dict_set(&io_opts, "protocol_whitelist", "file", 0);
    AVIOContext *pb = nullptr;
    const int io = avio_open2(&pb, url.c_str(), AVIO_FLAG_READ, &budget, &io_opts);
    av_dict_free(&io_opts);
    if (io < 0) {
        ffm::diag::ffmpeg_failed(nullptr, AV_LOG_ERROR, "opening the input", io);
        return -1;
    }
    dec.in_pb.reset(pb);
    if (ffm::budget::call_spent(obj)) return -1;

    if (prvFFM_DEC_OpenContainer(obj, url.c_str(), nullptr, {}) != 0) return -1;
    if (obj->open_for_picture) {
        int reopened = 0;
        const bool opened = ffm::open_for_picture(obj, &reopened);
        if (opened) av_dump_format(dec.inctx.get(), 0, path, 0);
        if (opened || reopened != 0) return opened ? 0 : -1;
    }
    if (ffm::analyse_streams(obj) != 0) return -1;
    AVFormatContext *ctx = dec.inctx.get();
    av_dump_format(ctx, 0, path, 0);

    const AVStream *video = ffm::first_video_stream(ctx);
    dec.video_index = video ? video->index : -1;
    if (!video) return 1;
    // No picture of a stream beyond the picture budget could be made.
    const ffm::budget::Verdict size = ffm::budget::stream_size(video->codecpar);
    if (!size.fits()) {
        ffm::diag::budget_refused(nullptr, size.refusal);
        return 1;
    }
    if (prvFFM_DEC_OpenDecoder(obj) != 0) return 1;
    // Still without a size after the further analysis: no usable video, as
    // for a file without any.
    if (video->codecpar->width <= 0 || video->codecpar->height <= 0) return 1;
    return 0;
}

namespace ffm {

void DecoderSide::close_decoder() {
    dec_ctx.reset();
    dec_frame.reset();
    packet.reset();
    dec_codec = nullptr;
    video_index = -1;
    read = ReadState{};
}

void DecoderSide::close() {
    close_decoder();
    dec_sws.reset();
    dec_scaled.reset();
    out_picture.reset();
    rot_picture.reset();
    inctx.reset();  // before the byte stream it reads
    in_pb.reset();
    *this = DecoderSide{};  // everything else back to zero
}

}  // namespace ffm

namespace {

void copy_name(char (&field)[32], const AVCodec *codec) {
    // strncpy with a count of 31: the last byte keeps the record's zero.
    std::strncpy(field, codec ? codec->name : "", sizeof field - 1);
}

}  // namespace

void prvFFM_DEC_FillInfo(const AVFormatContext *ctx, FFM_ClipInfo *info) {
    std::memset(info, 0, sizeof *info);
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
            info->video_pixfmt = ffm::pixfmt_to_interface(static_cast<AVPixelFormat>(par->format));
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

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyGetInfo(FFM_EasyObj *obj, FFM_ClipInfo *info) {
    return ffm::guarded<int32_t>(1, [&] {
        if (!obj || !info || !obj->dec.inctx) return 1;
        prvFFM_DEC_FillInfo(obj->dec.inctx.get(), info);
        return 0;
    });
}
