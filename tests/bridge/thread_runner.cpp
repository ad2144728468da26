// Runs transcodes through the parameter-record sibling from several threads
// at once, in a process of its own: the still images go into the
// application's directory, so a test copies this program into a scratch
// directory (beside a copy of ffmpeg.so and the record double) and runs it
// there.
//
// Usage: thread_runner THREADS CALLS
// Each thread makes CALLS transcodes, DVD mode and still images taking turns,
// each with a user value of its own. Prints "calls N" (transcodes made),
// "results_wrong N" (transcodes that did not end with 1), "progress N"
// (progress calls received) and "crossed N" (progress calls that carried
// another transcode's user value than the one the thread is running).
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ffm/ffm_bridge.h"
#include "tests/bridge/runner_dir.h"

namespace {

std::atomic<long> g_calls{0}, g_wrong{0}, g_progress{0}, g_crossed{0};
thread_local intptr_t t_running;  // the user value of the thread's transcode

int32_t FFM_CALL on_progress(int32_t, int32_t, int32_t, int32_t, int32_t, intptr_t user) {
    ++g_progress;
    if (user != t_running) ++g_crossed;
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s THREADS CALLS\n", argv[0]);
        return 2;
    }
    const int threads = std::atoi(argv[1]), calls = std::atoi(argv[2]);
    const std::string dir = own_dir();
    // RTLD_NODELETE: unloading ffmpeg.so (and FFmpeg with it) would make its
    // process-lifetime allocations look like leaks.
    void *lib = ::dlopen((dir + "ffmpeg.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 3;
    }
    const auto dvd = reinterpret_cast<decltype(&FFM_TranscodeDVDModeVideoByFile)>(
        ::dlsym(lib, "FFM_TranscodeDVDModeVideoByFile"));
    const auto image = reinterpret_cast<decltype(&FFM_TranscodeVideoFromImage)>(
        ::dlsym(lib, "FFM_TranscodeVideoFromImage"));
    if (!dvd || !image) return 4;

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < calls; ++i) {
                t_running = static_cast<intptr_t>(t) * 100000 + i + 1;
                const int32_t result =
                    i % 2 ? image("out.vob", 16, 8, 1, 2, 3, &on_progress, nullptr, t_running)
                          : dvd("out.vob", "in.avi", 1, 2, &on_progress, nullptr, t_running);
                ++g_calls;
                if (result != 1) ++g_wrong;
            }
        });
    for (std::thread &w : workers) w.join();
    std::printf("calls %ld\nresults_wrong %ld\nprogress %ld\ncrossed %ld\n", g_calls.load(),
                g_wrong.load(), g_progress.load(), g_crossed.load());
    ::dlclose(lib);
    return 0;
}
