// Runs FFM_TranscodeVideoFromImage in a process of its own. The still-image
// transcode writes into the application's directory, so a test copies this
// program into a scratch directory (beside a copy of ffmpeg.so and a sibling
// double) and runs it there.
//
// Usage: image_runner OUT WIDTH HEIGHT VALUE IMAGE_VALUE FRAME_PROC_ARG null|set USER
// Prints "frame_proc <address>|null", one "progress ..." line per progress
// call (the callback returns 55), "result N" and "sibling_loaded 0|1".
#include <dlfcn.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ffm/ffm_bridge.h"
#include "tests/bridge/runner_dir.h"

namespace {

int32_t FFM_CALL on_progress(int32_t zero, int32_t a, int32_t b, int32_t c, int32_t d,
                             intptr_t user) {
    std::printf("progress %d %d %d %d %d %" PRIdPTR "\n", zero, a, b, c, d, user);
    return 55;
}

void frame_proc_target() {}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s OUT W H VALUE IMAGE_VALUE ARG null|set USER\n", argv[0]);
        return 2;
    }
    const std::string dir = own_dir();
    // RTLD_NODELETE: unloading ffmpeg.so (and FFmpeg with it) would make its
    // process-lifetime allocations look like leaks.
    void *lib = ::dlopen((dir + "ffmpeg.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 3;
    }
    using Fn = decltype(&FFM_TranscodeVideoFromImage);
    auto fn = reinterpret_cast<Fn>(::dlsym(lib, "FFM_TranscodeVideoFromImage"));
    if (!fn) return 4;

    void *frame_proc =
        std::string(argv[7]) == "set" ? reinterpret_cast<void *>(&frame_proc_target) : nullptr;
    if (frame_proc)
        std::printf("frame_proc %p\n", frame_proc);
    else
        std::printf("frame_proc null\n");
    const int32_t result =
        fn(argv[1], std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
           static_cast<intptr_t>(std::strtoll(argv[6], nullptr, 10)), &on_progress, frame_proc,
           static_cast<intptr_t>(std::strtoll(argv[8], nullptr, 10)));
    std::printf("result %d\n", result);
    const std::string sibling = dir + "ffmpeg-0.so";
    void *still = ::dlopen(sibling.c_str(), RTLD_NOW | RTLD_NOLOAD);
    std::printf("sibling_loaded %d\n", still ? 1 : 0);
    if (still) ::dlclose(still);
    ::dlclose(lib);
    return 0;
}
