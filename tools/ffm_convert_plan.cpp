#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/ffm_compat.h"
#include "engine/ffm_pixfmt.h"
#include "ffm/ffm_easy.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_convert.h"
#include "tools/ffm_media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
}

namespace ffm::cli {

namespace {

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

std::string count_text(int64_t n, const char *one, const char *many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

int32_t encoder_pixfmt(const std::string &out, AVPixelFormat source, int width, int height) {
    const AVOutputFormat *fmt = av_guess_format(nullptr, out.c_str(), nullptr);
    if (!fmt) return FFM_PIXFMT_YUV420P;
    const AVCodecID id = av_guess_codec(fmt, nullptr, out.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    const AVCodec *enc = avcodec_find_encoder(id);
    if (!enc || !ffm::compat::encoder_pixel_formats(enc)) return FFM_PIXFMT_YUV420P;
    if (source == AV_PIX_FMT_NONE) source = AV_PIX_FMT_YUV420P;
    AVPixelFormat f = fitting_format(enc, source, width, height, true);
    // No format fits the size: the closest at any size, which the library
    // pads where the encoder needs it.
    if (f == AV_PIX_FMT_NONE) f = fitting_format(enc, source, 64, 64, true);
    const int32_t number = f == AV_PIX_FMT_NONE ? -1 : pixfmt_to_interface(f);
    return number >= 0 ? number : FFM_PIXFMT_YUV420P;
}

bool turns_whole(int32_t number) {
    return number == FFM_PIXFMT_BGRA || number == FFM_PIXFMT_RGBA || number == FFM_PIXFMT_YUV444P;
}

namespace {

// The frame rates of MPEG-1 and MPEG-2 video (ISO/IEC 13818-2, table 6-4).
const AVRational kMpegRates[] = {{24000, 1001}, {24, 1},       {25, 1}, {30000, 1001}, {30, 1},
                                 {50, 1},       {60000, 1001}, {60, 1}, {0, 0}};

AVCodecID codec_for(const std::string &out) {
    const AVOutputFormat *fmt = av_guess_format(nullptr, out.c_str(), nullptr);
    return fmt ? av_guess_codec(fmt, nullptr, out.c_str(), nullptr, AVMEDIA_TYPE_VIDEO)
               : AV_CODEC_ID_NONE;
}

AVRational stream_rate(const AVFormatContext *in) {
    const int v = in ? first_stream(in, AVMEDIA_TYPE_VIDEO) : -1;
    AVRational r{0, 1};
    if (v >= 0) {
        AVStream *st = in->streams[v];
        r = av_guess_frame_rate(const_cast<AVFormatContext *>(in), st, nullptr);
        if (r.num <= 0 || r.den <= 0) r = st->avg_frame_rate;
    }
    if (r.num <= 0 || r.den <= 0) return {25, 1};  // the input does not say
    return r;
}

}  // namespace

AVRational output_rate(const AVFormatContext *in, const std::string &out, int fps) {
    if (fps > 0) return {fps, 1};
    AVRational r = stream_rate(in);
    // A rate the input declares beyond what --fps takes (a picture every few
    // hours, a million a second) is no clock for the output's pictures.
    if (r.num <= 0 || r.den <= 0 || av_cmp_q(r, {1, 1}) < 0) r = {1, 1};
    if (av_cmp_q(r, {1000, 1}) > 0) r = {1000, 1};
    const AVCodecID codec = codec_for(out);
    if (codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO)
        return kMpegRates[av_find_nearest_q_idx(r, kMpegRates)];
    AVRational fit{0, 1};
    av_reduce(&fit.num, &fit.den, r.num, r.den, 65535);
    return fit;
}

AVRational output_tick(const std::string &out, AVRational rate, AVRational stream_tb) {
    const AVOutputFormat *fmt = av_guess_format(nullptr, out.c_str(), nullptr);
    return fmt ? fine_tick(fmt, codec_for(out), rate, stream_tb) : av_inv_q(rate);
}

int64_t expected_pictures(const AVFormatContext *in) {
    const int v = in ? first_stream(in, AVMEDIA_TYPE_VIDEO) : -1;
    if (v < 0) return 0;
    const AVStream *st = in->streams[v];
    if (st->nb_frames > 0) return st->nb_frames;
    double duration = 0;
    if (st->duration > 0)
        duration = st->duration * av_q2d(st->time_base);
    else if (in->duration > 0)
        duration = in->duration / static_cast<double>(AV_TIME_BASE);
    const AVRational avg = st->avg_frame_rate;
    if (duration > 0 && avg.num > 0 && avg.den > 0) return std::llround(duration * av_q2d(avg));
    return 0;
}

void warn_left_out(const AVFormatContext *in) {
    if (!in) return;
    int audio = 0, subtitles = 0, video = 0;
    std::string audio_codec;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVCodecParameters *par = in->streams[i]->codecpar;
        // The increment runs for audio streams alone, and its old value 0 picks the first one's
        // codec name.
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && audio++ == 0)
            audio_codec = avcodec_get_name(par->codec_id);
        if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) ++subtitles;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) ++video;
    }
    if (audio)
        warn("the audio (" + (audio > 1 ? std::to_string(audio) + " streams, the first " : "") +
             audio_codec + ") is not carried: the output holds video only");
    if (subtitles)
        warn(std::to_string(subtitles) + " subtitle stream" + (subtitles > 1 ? "s are" : " is") +
             " not carried");
    if (video > 1) warn("only the first of " + std::to_string(video) + " video streams is carried");
}

namespace {

// "1/25 s", "1/1000 s": one tick of the clock.
std::string tick_text(AVRational tick) {
    return std::to_string(tick.num) + "/" + std::to_string(tick.den) + " s";
}

}  // namespace

void warn_timing(const TimingReport &t) {
    const double picture = t.rate.num > 0 ? av_q2d(av_inv_q(t.rate)) : 0;
    const double tick = t.tick.num > 0 ? av_q2d(t.tick) : picture;
    const OutputTimeline &w = t.timeline;
    if (w.dropped > 0)
        warn(count_text(w.dropped, "picture", "pictures") + " of " + std::to_string(t.pictures) +
             (w.dropped == 1 ? " falls" : " fall") + " on a tick of the output's clock (" +
             tick_text(t.tick) + ") that the picture before took, and " +
             (w.dropped == 1 ? "is" : "are") + " left out");
    if (w.shortened > 0)
        warn(count_text(w.shortened, "gap", "gaps") + " between pictures " +
             (w.shortened == 1 ? "is" : "are") + " longer than the output's container or codec " +
             "takes, and " + (w.shortened == 1 ? "is" : "are") + " cut by " +
             seconds_text(static_cast<double>(w.cut) * tick) + " in all");
    if (w.constant_rate && w.repeated > 0)
        warn("the output's container holds a constant rate: at " + rate_text(av_inv_q(t.tick)) +
             " fps, " + count_text(w.repeated, "picture is", "pictures are") +
             " repeated to keep the input's timing");
    const double out = static_cast<double>(w.end) * tick;
    if (w.pictures <= 0 || picture <= 0) return;
    const double off_video = std::fabs(out - t.video_duration);
    if (t.video_duration > 0 && off_video > picture * 1.001) {
        warn("the output lasts " + seconds_text(out) + ", the input's video " +
             seconds_text(t.video_duration));
        return;
    }
    // More than two pictures' worth and more than 2 %: a file whose other
    // streams outlast its video.
    const double off_file = std::fabs(out - t.input_duration);
    if (t.input_duration > 0 && off_file > 2 * picture && off_file > 0.02 * t.input_duration)
        warn("the output lasts " + seconds_text(out) + ", the input " +
             seconds_text(t.input_duration) + ": its video ends at " +
             seconds_text(t.video_duration));
}

}  // namespace ffm::cli
