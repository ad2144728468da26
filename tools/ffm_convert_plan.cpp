#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/ffm_compat.h"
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

struct Candidate {
    const char *name;
    int32_t number;  // the interface's number for it
};
const Candidate kEncoderFormats[] = {
    {"yuv420p", FFM_PIXFMT_YUV420P},
    {"yuv422p", 4},
    {"yuv444p", FFM_PIXFMT_YUV444P},
    {"rgb24", FFM_PIXFMT_RGB24},
    {"bgr24", FFM_PIXFMT_BGR24},
    {"rgba", FFM_PIXFMT_RGBA},
    {"bgra", FFM_PIXFMT_BGRA},
    {"yuyv422", FFM_PIXFMT_YUYV422},
    {"uyvy422", FFM_PIXFMT_UYVY422},
    {"rgb8", 22},
    {"bgr8", 19},
    {"gray", 8},
};

std::string seconds_text(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f s", s);
    return buf;
}

}  // namespace

int32_t encoder_pixfmt(const std::string &out) {
    const AVOutputFormat *fmt = av_guess_format(nullptr, out.c_str(), nullptr);
    if (!fmt) return FFM_PIXFMT_YUV420P;
    const AVCodecID id = av_guess_codec(fmt, nullptr, out.c_str(), nullptr, AVMEDIA_TYPE_VIDEO);
    const AVCodec *enc = avcodec_find_encoder(id);
    const AVPixelFormat *formats = enc ? ffm::compat::encoder_pixel_formats(enc) : nullptr;
    if (!formats) return FFM_PIXFMT_YUV420P;
    for (const Candidate &c : kEncoderFormats)
        for (const AVPixelFormat *p = formats; *p != AV_PIX_FMT_NONE; ++p)
            if (std::strcmp(av_get_pix_fmt_name(*p), c.name) == 0) return c.number;
    return FFM_PIXFMT_YUV420P;
}

AVPixelFormat ffmpeg_pixfmt(int32_t number) {
    for (const Candidate &c : kEncoderFormats)
        if (c.number == number) return av_get_pix_fmt(c.name);
    return AV_PIX_FMT_NONE;
}

bool turns_whole(int32_t number) {
    return number == FFM_PIXFMT_BGRA || number == FFM_PIXFMT_RGBA || number == FFM_PIXFMT_YUV444P;
}

InputTiming input_timing(const AVFormatContext *in) {
    InputTiming t;
    const int v = in ? first_stream(in, AVMEDIA_TYPE_VIDEO) : -1;
    if (v < 0) return t;
    const AVStream *st = in->streams[v];
    t.base_rate = st->r_frame_rate;
    t.average_rate = st->avg_frame_rate;
    if (st->duration > 0)
        t.duration = st->duration * av_q2d(st->time_base);
    else if (in->duration > 0)
        t.duration = in->duration / static_cast<double>(AV_TIME_BASE);
    if (st->nb_frames > 0)
        t.pictures = st->nb_frames;
    else if (t.duration > 0 && t.average_rate.num > 0 && t.average_rate.den > 0)
        t.pictures = std::llround(t.duration * av_q2d(t.average_rate));
    return t;
}

void warn_left_out(const AVFormatContext *in) {
    if (!in) return;
    int audio = 0, subtitles = 0, video = 0;
    std::string audio_codec;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const AVCodecParameters *par = in->streams[i]->codecpar;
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

bool warn_rate(const InputTiming &t, int fps) {
    const AVRational base = t.base_rate, avg = t.average_rate;
    if (base.num <= 0 || base.den <= 0) return false;
    const double b = av_q2d(base);
    // Variable: the average is not the base rate.
    if (avg.num > 0 && avg.den > 0 && std::fabs(av_q2d(avg) - b) > 0.01 * b) {
        std::string line = "the input's frame rate varies (average " + rate_text(avg) +
                           " fps); the output has a constant " + std::to_string(fps) +
                           " fps, so its pictures are evenly spaced";
        if (t.duration > 0 && t.pictures > 0)
            line += " and it lasts about " + seconds_text(static_cast<double>(t.pictures) / fps) +
                    " instead of " + seconds_text(t.duration);
        warn(line);
        return true;
    }
    if (std::fabs(b - fps) <= 1e-6 * b) return false;
    char speed[64];
    std::snprintf(speed, sizeof speed, ": it plays %.1f%% %s", std::fabs(fps / b - 1) * 100,
                  fps > b ? "faster" : "slower");
    std::string line = "the input runs at " + rate_text(base) + " fps, the output at " +
                       std::to_string(fps) + " fps" + speed;
    if (t.duration > 0)
        line += " (" + seconds_text(t.duration * b / fps) + " instead of " +
                seconds_text(t.duration) + ")";
    warn(line);
    return true;
}

void warn_duration(const InputTiming &t, int64_t pictures, int fps) {
    if (t.duration <= 0 || pictures <= 0 || fps <= 0) return;
    const double out = static_cast<double>(pictures) / fps;
    // More than two pictures' worth and more than 2 %.
    const double gap = std::fabs(out - t.duration);
    if (gap > 2.0 / fps && gap > 0.02 * t.duration)
        warn("the output lasts " + seconds_text(out) + ", the input " + seconds_text(t.duration));
}

}  // namespace ffm::cli
