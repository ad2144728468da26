// Clip-bin benchmark: a host drawing the first frame of every clip in a
// folder of mixed clips, one after the other on one thread, through the
// plug-in's create / open / render / destroy cycle (render draws into a BGRA
// picture of the published size). Beside it, the same folder through the
// minimal FFmpeg program (open + first picture + BGRA) in-process and run as
// a process per clip, and through the `ffmpegthumbnailer` command per clip
// where it is installed. Prints clips per second and peak memory.
//
// usage: bench_clipbin [ROUNDS]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/minimal_grab.h"
#include "ffm/ffm_api.h"
#include "ffm/qmw_plugin.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

std::vector<std::string> bin() {
    std::vector<std::string> paths;
    std::vector<bench::Clip> clips = bench::benchmark_clips();
    for (const bench::Clip &c : bench::bin_clips()) clips.push_back(c);
    for (const bench::Clip &c : clips)
        if (bench::make_clip(c)) paths.push_back(bench::clip_path(c));
    return paths;
}

std::u16string utf16(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// One clip through the plug-in, as the host draws it: true when a picture
// was drawn.
bool draw(const QMWDeCoderSlots &s, const std::string &path, std::vector<uint8_t> &canvas) {
    QMWDeCoderObj *obj = s.create_object();
    if (!obj) return false;
    const std::u16string wide = utf16(path);
    bool drawn = false;
    if (s.open_clip(obj, wide.c_str()) == 0) {
        const int32_t w = obj->info->width, h = obj->info->height;
        canvas.assign(static_cast<size_t>(w) * h * 4, 0);
        const auto dst = reinterpret_cast<intptr_t>(canvas.data());
        s.render_frame(obj, 0, 0, w, h, intptr_t{w} * 4, 4, 0, 0, dst);
        for (size_t i = 3; i < canvas.size() && !drawn; i += 4) drawn = canvas[i] != 0;
    }
    s.destroy_object(obj);
    return drawn;
}

// The whole bin `rounds` times: elapsed milliseconds, or -1 when a clip
// failed.
double run_plugin(const std::vector<std::string> &paths, int rounds) {
    const QMWDeCoderDesc *desc = QMWDeCoder_PluginInit();
    if (!desc) return -1;
    desc->slots.global_init();
    std::vector<uint8_t> canvas;
    const double t0 = bench::now_ms();
    for (int r = 0; r < rounds; ++r)
        for (const std::string &p : paths)
            if (!draw(desc->slots, p, canvas)) return -1;
    return bench::now_ms() - t0;
}

double run_minimal(const std::vector<std::string> &paths, int rounds) {
    const double t0 = bench::now_ms();
    for (int r = 0; r < rounds; ++r)
        for (const std::string &p : paths) {
            int w = 0, h = 0;
            std::vector<uint8_t> bgra;  // the picture handed on, as a host would
            if (!bench::minimal_grab(p.c_str(), &w, &h, &bgra)) return -1;
        }
    return bench::now_ms() - t0;
}

// One command per clip; elapsed milliseconds and the largest peak of one
// run, or -1.
double run_commands(const std::vector<std::string> &paths, int rounds,
                    std::vector<std::string> (*command)(const std::string &), long *peak_kib) {
    *peak_kib = 0;
    const double t0 = bench::now_ms();
    for (int r = 0; r < rounds; ++r)
        for (const std::string &p : paths) {
            const long kib = bench::child_peak_kib(command(p));
            if (kib < 0) return -1;
            *peak_kib = std::max(*peak_kib, kib);
        }
    return bench::now_ms() - t0;
}

std::vector<std::string> minimal_command(const std::string &p) {
    return {bench::bin_dir() + "/minimal_grab", p};
}

std::vector<std::string> thumbnailer_command(const std::string &p) {
    // -t 0: the first frame, as the others (its default seeks a tenth in);
    // -s 0: at the stream's own size; PNG, as lossless as the others' BGRA.
    return {"ffmpegthumbnailer",
            "-i",
            p,
            "-o",
            bench::media_dir() + "/.thumb.png",
            "-t",
            "0",
            "-s",
            "0",
            "-c",
            "png"};
}

bool have_thumbnailer() { return std::system("command -v ffmpegthumbnailer >/dev/null 2>&1") == 0; }

// `--child plugin|minimal ROUNDS`: one in-process run, for its peak memory.
int run_child(const char *variant, int rounds) {
    const std::vector<std::string> paths = bin();
    const double ms = std::strcmp(variant, "plugin") == 0 ? run_plugin(paths, rounds)
                                                          : run_minimal(paths, rounds);
    return ms < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char **argv) {
    av_log_set_level(AV_LOG_QUIET);
    if (argc == 4 && !std::strcmp(argv[1], "--child")) {
        bench::report_stream();
        return run_child(argv[2], std::atoi(argv[3]));
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    FILE *out = bench::report_stream();
    const std::vector<std::string> paths = bin();
    const double clips = double(paths.size()) * rounds;
    std::fprintf(out,
                 "Clip bin: %zu mixed clips (the four benchmark clips and short clips of other "
                 "codecs and\ncontainers), %d rounds, one thread; first frame of each as BGRA at "
                 "its own size.\n\n%-40s %10s %9s %9s\n",
                 paths.size(), rounds, "variant", "clips/s", "vs ours", "peak MiB");

    const std::string self = bench::bin_dir() + "/bench_clipbin";
    const long plugin_peak = bench::child_peak_kib({self, "--child", "plugin", "1"});
    const double plugin_ms = run_plugin(paths, rounds);
    const double ours = plugin_ms > 0 ? clips * 1000.0 / plugin_ms : 0;
    auto row = [&](const char *what, double ms, long kib) {
        if (ms < 0) {
            std::fprintf(out, "%-40s %10s\n", what, "failed");
            return;
        }
        const double rate = clips * 1000.0 / ms;
        std::fprintf(out, "%-40s %10.1f %8.2fx %9.1f\n", what, rate, ours / rate, kib / 1024.0);
        std::fflush(out);
    };
    row("plug-in create/open/render/destroy", plugin_ms, plugin_peak);
    const long minimal_peak = bench::child_peak_kib({self, "--child", "minimal", "1"});
    row("minimal program, in-process", run_minimal(paths, rounds), minimal_peak);
    long kib = 0;
    const double per_process = run_commands(paths, rounds, minimal_command, &kib);
    row("minimal program, a process per clip", per_process, kib);
    if (have_thumbnailer()) {
        const double thumbs = run_commands(paths, rounds, thumbnailer_command, &kib);
        row("ffmpegthumbnailer, a process per clip", thumbs, kib);
    } else {
        std::fprintf(out, "%-40s %10s\n", "ffmpegthumbnailer, a process per clip",
                     "not installed (scripts/install-bench-deps.sh)");
    }
    std::fprintf(out,
                 "\nvs ours: the plug-in's clips per second over the variant's (goal: at least 2 "
                 "over\neach per-process variant). peak: of the whole in-process run, or of the "
                 "largest\nsingle process.\n");
    return 0;
}
