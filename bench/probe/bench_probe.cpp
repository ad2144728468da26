// Probe benchmark: FFM_DetectionClipInfo against the same call sequence
// written directly on FFmpeg (the size check and its notice, open, stream
// info, the stream dump, the decoder of the first video stream opened
// single-threaded, the clip-information fields, release), on the benchmark
// clips and the clip bin's short clips, both in turn in a fresh process per
// clip. Prints the median CPU time of a call and
// the ratio, and whether both report the same fields.
//
// With --warm, the 1080p H.264 clip is probed again and again in one process
// (warm calls, as a host that probes a folder makes them), each variant in a
// process of its own, under names of several lengths: the time and the minor
// page faults of a call, averaged over the calls after the first few. How
// often glibc trims and regrows its heap between calls (the page faults)
// follows the layout of the heap, which the length of the file's name shifts;
// the figures are given for each name and in all.
//
// usage: bench_probe [ITERATIONS [LABEL-PART]]
//        bench_probe --warm [CALLS]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "ffm/ffm_api.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

void copy_name(char (&field)[32], const AVCodec *codec) {
    std::strncpy(field, codec ? codec->name : "", sizeof field - 1);
}

// The clip information straight from FFmpeg, the pixel format left as
// FFmpeg's number (the library translates it; both are compared apart).
void fill(const AVFormatContext *ctx, FFM_ClipInfo *info) {
    std::memset(info, 0, sizeof *info);
    std::strncpy(info->format_name, ctx->iformat->name, sizeof info->format_name - 1);
    if (ctx->duration != AV_NOPTS_VALUE) {
        const auto total = static_cast<int32_t>(ctx->duration / 1000000);
        info->dur_microseconds = static_cast<int32_t>(ctx->duration % 1000000);
        info->dur_hours = total / 3600;
        info->dur_minutes = total / 60 % 60;
        info->dur_seconds = total % 60;
    }
    bool video = false, audio = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream *st = ctx->streams[i];
        const AVCodecParameters *par = st->codecpar;
        const AVCodec *dec = avcodec_find_decoder(par->codec_id);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !video) {
            video = true;
            info->video_decoder_found = dec != nullptr;
            info->video_width = par->width;
            info->video_height = par->height;
            info->video_pixfmt = par->format;
            copy_name(info->video_codec_name, dec);
            if (st->r_frame_rate.num && st->r_frame_rate.den)
                info->video_frame_rate = float(double(st->r_frame_rate.num) / st->r_frame_rate.den);
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO && !audio) {
            audio = true;
            info->audio_decoder_found = dec != nullptr;
            info->audio_sample_rate = par->sample_rate;
            info->audio_channels = par->ch_layout.nb_channels;
            copy_name(info->audio_codec_name, dec);
        }
    }
}

bool probe_direct(const char *path, FFM_ClipInfo *info) {
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::printf("obj->totalfilesize = %d\n", static_cast<int>(st.st_size));
    if (st.st_size == 0) return false;
    AVFormatContext *fmt = nullptr;
    AVCodecContext *dec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *pkt = nullptr;
    bool ok = false;
    int vi = -1;
    const AVCodec *codec = nullptr;
    if (avformat_open_input(&fmt, path, nullptr, nullptr) != 0) goto done;
    if (avformat_find_stream_info(fmt, nullptr) < 0) goto done;
    av_dump_format(fmt, 0, path, 0);
    for (unsigned i = 0; i < fmt->nb_streams && vi < 0; ++i)
        if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) vi = int(i);
    if (vi < 0 || !(codec = avcodec_find_decoder(fmt->streams[vi]->codecpar->codec_id))) goto done;
    if (!(dec = avcodec_alloc_context3(codec))) goto done;
    if (avcodec_parameters_to_context(dec, fmt->streams[vi]->codecpar) < 0) goto done;
    dec->pkt_timebase = fmt->streams[vi]->time_base;
    dec->thread_count = 1;
    if (avcodec_open2(dec, codec, nullptr) < 0) goto done;
    frame = av_frame_alloc();
    pkt = av_packet_alloc();
    if (!frame || !pkt) goto done;
    fill(fmt, info);
    ok = true;
done:
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return ok;
}

// The fields both report alike (the pixel format as the frame rate are
// compared by value, not by numbering).
bool same_fields(const FFM_ClipInfo &a, const FFM_ClipInfo &b) {
    return std::strcmp(a.format_name, b.format_name) == 0 && a.dur_hours == b.dur_hours &&
           a.dur_minutes == b.dur_minutes && a.dur_seconds == b.dur_seconds &&
           a.dur_microseconds == b.dur_microseconds &&
           std::strcmp(a.video_codec_name, b.video_codec_name) == 0 &&
           a.video_width == b.video_width && a.video_height == b.video_height &&
           a.video_frame_rate == b.video_frame_rate &&
           std::strcmp(a.audio_codec_name, b.audio_codec_name) == 0 &&
           a.audio_sample_rate == b.audio_sample_rate && a.audio_channels == b.audio_channels;
}

bool probe_library(const char *path, FFM_ClipInfo *info) {
    return FFM_DetectionClipInfo(path, info) == 1;
}

constexpr int kRounds = 3;  // processes per clip

double call_ms(bool (*fn)(const char *, FFM_ClipInfo *), const char *path) {
    FFM_ClipInfo info;
    const double t0 = bench::cpu_ms();
    const bool ok = fn(path, &info);
    return ok ? bench::cpu_ms() - t0 : -1.0;
}

// `--abba FILE N`: N calls of each variant in this fresh process, alternating,
// each second pair in the other order (a call after the other variant pays for
// what that one left behind); prints the median CPU milliseconds of each.
int abba_child(const char *path, int n) {
    std::vector<double> l, d;
    for (int i = 0; i < n; ++i) {
        if (i % 2 == 0) l.push_back(call_ms(probe_library, path));
        d.push_back(call_ms(probe_direct, path));
        if (i % 2 != 0) l.push_back(call_ms(probe_library, path));
    }
    std::fprintf(stderr, "library_ms %f direct_ms %f\n", bench::median(l), bench::median(d));
    return 0;
}

long minor_faults() {
    struct rusage r;
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_minflt;
}

// `--warm-child FILE N VARIANT`: N calls of one variant; the mean CPU time and
// minor faults of the calls after the first five.
int warm_child(const char *path, int n, bool library) {
    double ms = 0;
    long faults = 0;
    int counted = 0;
    for (int i = 0; i < n; ++i) {
        const long f0 = minor_faults();
        const double t = call_ms(library ? probe_library : probe_direct, path);
        const long f = minor_faults() - f0;
        if (t < 0) return 1;
        if (i < 5) continue;
        ms += t;
        faults += f;
        ++counted;
    }
    std::fprintf(stderr, "warm_ms %f faults %f\n", ms / counted, double(faults) / counted);
    return 0;
}

bool warm_in_child(const std::string &path, int n, bool library, double *ms, double *faults) {
    const std::string cmd = bench::quoted(bench::bin_dir() + "/bench_probe") + " --warm-child " +
                            bench::quoted(path) + " " + std::to_string(n) +
                            (library ? " library" : " direct") + " 2>&1 >/dev/null";
    FILE *p = ::popen(cmd.c_str(), "r");
    const bool ok = p && std::fscanf(p, "warm_ms %lf faults %lf", ms, faults) == 2;
    if (p) ::pclose(p);
    return ok;
}

int warm_report(int calls) {
    FILE *out = bench::report_stream();
    const bench::Clip &c = bench::benchmark_clips()[0];
    if (!bench::make_clip(c)) return 1;
    std::fprintf(out,
                 "Warm probes of the %s clip, %d calls per process (the first five left out):\n"
                 "CPU time and minor page faults of a call, by the length of the file's name.\n\n"
                 "%-6s %12s %12s %12s %12s\n",
                 c.label, calls, "name", "library ms", "faults", "direct ms", "faults");
    double lib_ms = 0, lib_faults = 0, dir_ms = 0, dir_faults = 0;
    int names = 0;
    for (int len : {1, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 96, 112}) {
        const std::string path = bench::media_dir() + "/warm-" + std::string(len, 'x') + ".mp4";
        ::unlink(path.c_str());
        if (::link(bench::clip_path(c).c_str(), path.c_str()) != 0) continue;
        double lm = 0, lf = 0, dm = 0, df = 0;
        const bool ok = warm_in_child(path, calls, true, &lm, &lf) &&
                        warm_in_child(path, calls, false, &dm, &df);
        ::unlink(path.c_str());
        if (!ok) continue;
        std::fprintf(out, "%-6d %12.2f %12.0f %12.2f %12.0f\n", len + 10, lm, lf, dm, df);
        lib_ms += lm, lib_faults += lf, dir_ms += dm, dir_faults += df, ++names;
    }
    if (names == 0) return 1;
    std::fprintf(out, "%-6s %12.2f %12.0f %12.2f %12.0f\n\nratio of the mean times: %.3f\n", "mean",
                 lib_ms / names, lib_faults / names, dir_ms / names, dir_faults / names,
                 lib_ms / dir_ms);
    return 0;
}

// One `--abba` child: false when it reports nothing.
bool abba_in_child(const std::string &path, int n, double *lib_ms, double *direct_ms) {
    const std::string cmd = bench::quoted(bench::bin_dir() + "/bench_probe") + " --abba " +
                            bench::quoted(path) + " " + std::to_string(n) + " 2>&1 >/dev/null";
    FILE *p = ::popen(cmd.c_str(), "r");
    const bool ok = p && std::fscanf(p, "library_ms %lf direct_ms %lf", lib_ms, direct_ms) == 2;
    if (p) ::pclose(p);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    av_log_set_level(AV_LOG_QUIET);
    FFM_GlobalInit();
    if (argc == 4 && !std::strcmp(argv[1], "--abba")) {
        bench::report_stream();
        return abba_child(argv[2], std::atoi(argv[3]));
    }
    if (argc == 5 && !std::strcmp(argv[1], "--warm-child")) {
        bench::report_stream();
        return warm_child(argv[2], std::atoi(argv[3]), !std::strcmp(argv[4], "library"));
    }
    if (argc >= 2 && !std::strcmp(argv[1], "--warm"))
        return warm_report(argc > 2 ? std::max(10, std::atoi(argv[2])) : 40);
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
    const char *only = argc > 2 ? argv[2] : nullptr;  // clips whose label holds this
    FILE *out = bench::report_stream();
    std::fprintf(
        out,
        "Probe, FFM_DetectionClipInfo against the same call sequence on FFmpeg: CPU time of "
        "a call,\nmedian of %d processes per clip, each the median of %d calls of each, "
        "alternating (ABBA).\n\n%-27s %12s %12s %6s %6s\n",
        kRounds, iterations, "clip", "library us", "direct us", "ratio", "same");
    std::vector<bench::Clip> clips = bench::benchmark_clips();
    for (const bench::Clip &c : bench::bin_clips()) clips.push_back(c);
    double worst = 0;
    for (const bench::Clip &c : clips) {
        if (only && !std::strstr(c.label, only)) continue;
        const std::string path = bench::clip_path(c);
        FFM_ClipInfo lib, direct;
        if (!bench::make_clip(c) || !probe_library(path.c_str(), &lib) ||
            !probe_direct(path.c_str(), &direct)) {
            std::fprintf(out, "%-27s cannot be probed\n", c.label);
            continue;
        }
        // A fresh process per clip and round: the figures of one clip do not
        // depend on the clips before it (how far the allocator has raised
        // its trim threshold).
        std::vector<double> l, d;
        for (int round = 0; round < kRounds; ++round) {
            double lm = -1, dm = -1;
            if (!abba_in_child(path, iterations, &lm, &dm)) continue;
            l.push_back(1000 * lm);
            d.push_back(1000 * dm);
        }
        const double ml = bench::median(l), md = bench::median(d);
        const double ratio = md > 0 ? ml / md : 0.0;
        worst = std::max(worst, ratio);
        std::fprintf(out, "%-27s %12.1f %12.1f %6.3f %6s\n", c.label, ml, md, ratio,
                     same_fields(lib, direct) ? "yes" : "NO");
        std::fflush(out);
    }
    std::fprintf(out, "\nratio: library / direct (goal: at most 1.02 on every clip); worst %.3f\n",
                 worst);
    return 0;
}
