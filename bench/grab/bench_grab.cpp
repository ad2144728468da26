// First-frame grab benchmark: FFM_GetBufferFromFile(-1, -1, mode 0) against
// the minimal program written directly on FFmpeg doing the same work. Prints
// the median CPU time of a call (each variant in fresh processes of its own,
// in turn: what a call finds freed and still mapped by the calls before it
// decides much of its cost), whether the two pictures are byte-equal, and the
// peak memory of one call of each in a fresh process.
//
// usage: bench_grab [ITERATIONS]
// The clips are made with the ffmpeg tool on the first run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/minimal_grab.h"
#include "ffm/ffm_api.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kRounds = 5;  // processes per variant and clip

// Through the library, as the host's drawing does; the pixels into `bgra`
// when not null.
bool grab_library(const char *path, int *w, int *h, std::vector<uint8_t> *bgra = nullptr) {
    FFM_EasyObj *obj = FFM_Create();
    if (!obj) return false;
    uint8_t *pixels = nullptr;
    const bool ok = FFM_GetBufferFromFile(obj, path, &pixels, -1, -1, w, h, 0) == 1;
    if (ok && bgra) bgra->assign(pixels, pixels + static_cast<size_t>(*w) * *h * 4);
    FFM_Release(obj);
    return ok;
}

bool grab_minimal(const char *path, int *w, int *h) { return bench::minimal_grab(path, w, h); }

using GrabFn = bool (*)(const char *, int *, int *);
bool grab_library_only(const char *path, int *w, int *h) { return grab_library(path, w, h); }

double milliseconds(GrabFn fn, const char *path) {
    int w = 0, h = 0;
    const double t0 = bench::cpu_ms();
    const bool ok = fn(path, &w, &h);
    const double t1 = bench::cpu_ms();
    return ok ? t1 - t0 : -1.0;
}

// One call of `variant` in a fresh process: its peak resident size in KiB.
long peak_kib(const char *variant, const std::string &path) {
    return bench::child_peak_kib({bench::bin_dir() + "/bench_grab", "--peak", variant, path});
}

// `--time VARIANT FILE N`: N calls in this fresh process; prints the median
// milliseconds of a call.
int time_child(const char *variant, const char *path, int n) {
    const GrabFn fn = std::strcmp(variant, "library") == 0 ? grab_library_only : grab_minimal;
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) ms.push_back(milliseconds(fn, path));
    std::fprintf(stderr, "median_ms %f best_ms %f\n", bench::median(ms),
                 *std::min_element(ms.begin(), ms.end()));
    return 0;
}

int run_child(const char *variant, const char *path) {
    int w = 0, h = 0;
    if (!std::strcmp(variant, "library")) return grab_library(path, &w, &h) ? 0 : 1;
    if (!std::strcmp(variant, "minimal")) return grab_minimal(path, &w, &h) ? 0 : 1;
    return 0;  // "none": the process with both libraries loaded, nothing done
}

}  // namespace

int main(int argc, char **argv) {
    av_log_set_level(AV_LOG_QUIET);
    FFM_GlobalInit();
    if (argc == 5 && !std::strcmp(argv[1], "--time")) {
        bench::report_stream();
        return time_child(argv[2], argv[3], std::atoi(argv[4]));
    }
    if (argc == 4 && !std::strcmp(argv[1], "--peak")) {
        bench::report_stream();  // keep the engine's notices out of the parent's output
        return run_child(argv[2], argv[3]);
    }
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;

    FILE *out = bench::report_stream();
    std::fprintf(out,
                 "First-frame grab, FFM_GetBufferFromFile(-1, -1, mode 0), against the minimal "
                 "single-threaded\nprogram on FFmpeg: CPU milliseconds of a call, median of %d "
                 "processes each the median of\n%d calls; peak RSS of one call in a fresh process "
                 "(MiB, process floor subtracted).\n\n",
                 kRounds, iterations);
    std::fprintf(out, "%-27s %7s %7s %6s | %7s %7s %6s | %4s | %6s %6s %6s\n", "", "median", "", "",
                 "best", "", "", "same", "peak", "MiB", "");
    std::fprintf(out, "%-27s %7s %7s %6s | %7s %7s %6s | %4s | %6s %6s %6s\n", "clip", "lib ms",
                 "min ms", "ratio", "lib ms", "min ms", "ratio", "", "lib", "min", "diff");
    for (const bench::Clip &c : bench::benchmark_clips()) {
        if (!bench::make_clip(c)) {
            std::fprintf(out, "%-27s cannot be made\n", c.label);
            continue;
        }
        const std::string path = bench::clip_path(c);
        int w = 0, h = 0, mw = 0, mh = 0;
        std::vector<uint8_t> lib_px, min_px;
        if (!grab_library(path.c_str(), &w, &h, &lib_px) ||
            !bench::minimal_grab(path.c_str(), &mw, &mh, &min_px)) {
            std::fprintf(out, "%-27s grab failed\n", c.label);
            continue;
        }
        const bool same = w == mw && h == mh && lib_px == min_px;
        // Fresh processes in turn, each running one variant a few times.
        std::vector<double> lib, min, lib_best, min_best;
        for (int round = 0; round < kRounds; ++round) {
            const bench::CallTimes l =
                bench::times_in_child("bench_grab", "library", path, iterations);
            const bench::CallTimes m =
                bench::times_in_child("bench_grab", "minimal", path, iterations);
            lib.push_back(l.median);
            min.push_back(m.median);
            lib_best.push_back(l.best);
            min_best.push_back(m.best);
        }
        const double ml = bench::median(lib), mm = bench::median(min);
        const double bl = *std::min_element(lib_best.begin(), lib_best.end());
        const double bm = *std::min_element(min_best.begin(), min_best.end());
        const long floor_kib = peak_kib("none", path);
        const long lib_kib = peak_kib("library", path);
        const long min_kib = peak_kib("minimal", path);
        std::fprintf(out,
                     "%-27s %7.2f %7.2f %6.2f | %7.2f %7.2f %6.2f | %4s | %6.1f %6.1f %+6.1f\n",
                     c.label, ml, mm, mm > 0 ? ml / mm : 0.0, bl, bm, bm > 0 ? bl / bm : 0.0,
                     same ? "yes" : "NO", (lib_kib - floor_kib) / 1024.0,
                     (min_kib - floor_kib) / 1024.0, (lib_kib - min_kib) / 1024.0);
        std::fflush(out);
    }
    std::fprintf(out,
                 "\nratio: library / minimal, of the medians and of the best calls (goal: at most "
                 "0.6).\nsame: byte-equal pictures. diff: library minus minimal peak (goal: not "
                 "above 0).\n");
    return 0;
}
