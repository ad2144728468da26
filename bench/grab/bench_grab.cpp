// First-frame grab benchmark: FFM_GetBufferFromFile at the stream's own size
// against a minimal program written directly on FFmpeg doing the same work
// (open, stream info, open the decoder, decode to the first frame, one bicubic
// conversion to BGRA). Prints the median latency over repeated in-process calls
// and the peak memory of one call of each in a fresh child process.
//
// usage: bench_grab [ITERATIONS]
// The clips are made with the ffmpeg tool on the first run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ffm/ffm_api.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#ifndef FFM_BENCH_MEDIA_DIR
#  error "FFM_BENCH_MEDIA_DIR must name the clip directory"
#endif

namespace {

struct Clip {
    const char *label;
    const char *name;
    const char *args;  // ffmpeg arguments that make it
};

const Clip kClips[] = {
    {"1080p H.264 B-frames, MP4", "h264_1080p.mp4",
     "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=2 -c:v libx264 -preset medium -bf 3 "
     "-pix_fmt yuv420p"},
    {"720p MPEG-4, AVI", "mpeg4_720p.avi",
     "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=2 -c:v mpeg4 -bf 2 -q:v 4"},
    {"480p MPEG-2, PS", "mpeg2_480p.mpg",
     "-f lavfi -i testsrc2=size=720x480:rate=25:duration=2 -c:v mpeg2video -bf 2 -q:v 4 -f vob"},
    {"4K HEVC, MKV", "hevc_2160p.mkv",
     "-f lavfi -i testsrc2=size=3840x2160:rate=25:duration=1 -c:v libx265 -preset ultrafast "
     "-x265-params log-level=error"},
};

std::string clip_path(const Clip &c) { return std::string(FFM_BENCH_MEDIA_DIR) + "/" + c.name; }

bool make_clip(const Clip &c) {
    const std::string path = clip_path(c);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return true;
    ::mkdir(FFM_BENCH_MEDIA_DIR, 0755);
    const std::string tmp = std::string(FFM_BENCH_MEDIA_DIR) + "/.tmp-" + c.name;
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y " + std::string(c.args) + " '" + tmp + "'";
    return std::system(cmd.c_str()) == 0 && ::rename(tmp.c_str(), path.c_str()) == 0;
}

// ---- The two variants: each grabs the first frame once -----------------------

// Through the library, as the host's drawing does.
bool grab_library(const char *path, int *w, int *h) {
    FFM_EasyObj *obj = FFM_Create();
    if (!obj) return false;
    uint8_t *pixels = nullptr;
    const bool ok = FFM_GetBufferFromFile(obj, path, &pixels, -1, -1, w, h, 0) == 1;
    FFM_Release(obj);
    return ok;
}

// Directly on FFmpeg: the shortest honest program doing the same work.
bool grab_minimal(const char *path, int *w, int *h) {
    AVFormatContext *fmt = nullptr;
    AVCodecContext *dec = nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc(), *bgra = av_frame_alloc();
    SwsContext *sws = nullptr;
    bool ok = false;
    const AVCodec *codec = nullptr;
    int vi = -1;
    if (!pkt || !frame || !bgra || avformat_open_input(&fmt, path, nullptr, nullptr) < 0) goto done;
    if (avformat_find_stream_info(fmt, nullptr) < 0) goto done;
    vi = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (vi < 0 || !(dec = avcodec_alloc_context3(codec))) goto done;
    if (avcodec_parameters_to_context(dec, fmt->streams[vi]->codecpar) < 0) goto done;
    dec->pkt_timebase = fmt->streams[vi]->time_base;
    dec->thread_count = 1;
    if (avcodec_open2(dec, codec, nullptr) < 0) goto done;
    for (bool got = false, eof = false; !got;) {
        const int r = avcodec_receive_frame(dec, frame);
        if (r == 0) {
            got = true;
        } else if (r == AVERROR_EOF || eof) {
            goto done;
        } else if (av_read_frame(fmt, pkt) < 0) {
            avcodec_send_packet(dec, nullptr);
            eof = true;
        } else {
            if (pkt->stream_index == vi) avcodec_send_packet(dec, pkt);
            av_packet_unref(pkt);
        }
    }
    bgra->format = AV_PIX_FMT_BGRA;
    bgra->width = frame->width;
    bgra->height = frame->height;
    if (av_frame_get_buffer(bgra, 0) < 0) goto done;
    sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                         frame->width, frame->height, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr,
                         nullptr, nullptr);
    if (!sws) goto done;
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, bgra->data, bgra->linesize);
    *w = frame->width;
    *h = frame->height;
    ok = true;
done:
    sws_freeContext(sws);
    av_frame_free(&bgra);
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return ok;
}

using GrabFn = bool (*)(const char *, int *, int *);

double milliseconds(GrabFn fn, const char *path) {
    int w = 0, h = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = fn(path, &w, &h);
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok) return -1.0;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// ---- Peak memory: one call in a fresh process ------------------------------

// Runs this program as `--peak VARIANT FILE`; the child's peak resident size
// in KiB, or -1.
long child_peak_kib(const char *variant, const std::string &path) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::execl("/proc/self/exe", "bench_grab", "--peak", variant, path.c_str(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage ru;
    if (::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return ru.ru_maxrss;
}

int run_child(const char *variant, const char *path) {
    int w = 0, h = 0;
    if (!std::strcmp(variant, "library")) return grab_library(path, &w, &h) ? 0 : 1;
    if (!std::strcmp(variant, "minimal")) return grab_minimal(path, &w, &h) ? 0 : 1;
    return 0;  // "none": the process with both libraries loaded, nothing done
}

// The engine prints notices on standard output; the figures go to a copy of
// the original standard output, the notices to /dev/null.
FILE *report_stream() {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int sink = ::open("/dev/null", O_WRONLY);
    if (sink >= 0) {
        ::dup2(sink, STDOUT_FILENO);
        ::close(sink);
    }
    return saved >= 0 ? ::fdopen(saved, "w") : stderr;
}

}  // namespace

int main(int argc, char **argv) {
    av_log_set_level(AV_LOG_QUIET);
    FFM_GlobalInit();
    if (argc == 4 && !std::strcmp(argv[1], "--peak")) {
        report_stream();  // keep the engine's notices out of the parent's output
        return run_child(argv[2], argv[3]);
    }
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;

    FILE *out = report_stream();
    std::fprintf(out,
                 "First-frame grab at the stream's own size, median of %d calls in-process;\n"
                 "peak RSS of one call in a fresh process (MiB, process floor subtracted).\n\n",
                 iterations);
    std::fprintf(out, "%-27s %11s %11s %7s | %9s %9s %9s %9s\n", "clip", "library ms", "minimal ms",
                 "ratio", "lib MiB", "min MiB", "diff MiB", "picture");
    for (const Clip &c : kClips) {
        if (!make_clip(c)) {
            std::fprintf(out, "%-27s cannot be made\n", c.label);
            continue;
        }
        const std::string path = clip_path(c);
        int w = 0, h = 0;
        if (!grab_library(path.c_str(), &w, &h) || !grab_minimal(path.c_str(), &w, &h)) {
            std::fprintf(out, "%-27s grab failed\n", c.label);
            continue;
        }
        // Alternate the two, so that both see the same machine state.
        std::vector<double> lib, min;
        for (int i = 0; i < iterations; ++i) {
            lib.push_back(milliseconds(grab_library, path.c_str()));
            min.push_back(milliseconds(grab_minimal, path.c_str()));
        }
        const double ml = median(lib), mm = median(min);
        const long floor_kib = child_peak_kib("none", path);
        const long lib_kib = child_peak_kib("library", path);
        const long min_kib = child_peak_kib("minimal", path);
        const double picture_mib = double(w) * h * 4 / (1024.0 * 1024.0);
        std::fprintf(out, "%-27s %11.2f %11.2f %7.2f | %9.1f %9.1f %+9.1f %9.1f\n", c.label, ml, mm,
                     mm > 0 ? ml / mm : 0.0, (lib_kib - floor_kib) / 1024.0,
                     (min_kib - floor_kib) / 1024.0, (lib_kib - min_kib) / 1024.0, picture_mib);
        std::fflush(out);
    }
    std::fprintf(out,
                 "\nratio: library / minimal latency (goal: at most 1). diff: library minus "
                 "minimal peak (goal: within one picture, the last column).\n");
    return 0;
}
