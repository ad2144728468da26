// One library call on one input, in a process of its own, so that a test can
// measure the call's peak memory and time from outside (tests/support/child.h).
// Results go to standard output as "@ key=value" lines (the library prints
// lines of its own there).
//
//   call_runner probe FILE
//   call_runner grab FILE W H MODE
//   call_runner read FILE W H MODE COUNT   BGRA reads; W or H -1: the stream's size
//                                          (rchar_open: bytes read by the open)
//   call_runner encode FILE OUT W H        a transcode into a W x H encoder picture
//
// Every action ends with "rchar" (bytes read from files, as the kernel counts
// them), "address_space_mib" (how far the address space grew during the call;
// -1 where the sanitizer's shadow memory makes that meaningless) and "leaked"
// (memory left unreachable after the call, checked in sanitizer builds).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "ffm/ffm_api.h"
#include "tests/support/easy_obj.h"

extern "C" {
#include <libavutil/log.h>
}

#if defined(__SANITIZE_ADDRESS__)
// Where the address space cannot be measured, one allocation above the
// ceiling ends the call instead (the sanitizer's report names it).
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
    return "max_allocation_size_mb=512";
}
extern "C" int __lsan_do_recoverable_leak_check();
#endif

namespace {

using media::EasyObj;

// The number after `key` in a line of /proc/self/`file` (in the file's unit).
long long proc_value(const char *file, const std::string &key) {
    std::ifstream in(std::string("/proc/self/") + file);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::atoll(line.c_str() + key.size());
    return -1;
}

long long bytes_read() { return proc_value("io", "rchar:"); }

void say(const char *key, long long value) { std::printf("@ %s=%lld\n", key, value); }

int probe(const char *path) {
    FFM_ClipInfo info;
    std::memset(&info, 0, sizeof info);
    say("result", FFM_DetectionClipInfo(path, &info));
    say("width", info.video_width);
    say("height", info.video_height);
    return 0;
}

int grab(const char *path, int32_t w, int32_t h, int32_t mode) {
    EasyObj obj(FFM_Create());
    uint8_t *pixels = nullptr;
    int32_t ow = 0, oh = 0;
    say("result", FFM_GetBufferFromFile(obj.get(), path, &pixels, w, h, &ow, &oh, mode));
    say("width", ow);
    say("height", oh);
    return 0;
}

int read(const char *path, int32_t w, int32_t h, int32_t mode, int count) {
    EasyObj obj(FFM_Create());
    say("open", media::open_input(obj.get(), path));
    say("rchar_open", bytes_read());
    FFM_ClipInfo info;
    if (FFM_easyGetInfo(obj.get(), &info) == 0 && (w == -1 || h == -1)) {
        w = info.video_width;
        h = info.video_height;
    }
    media::set_output(obj.get(), FFM_PIXFMT_BGRA, w, h, mode);
    int reads = 0;
    uint8_t *data = nullptr;
    int32_t rw = 0, rh = 0, fmt = 0;
    while (reads < count && FFM_easyReadVideoFrame(obj.get(), &data, &rw, &rh, &fmt) == 0) ++reads;
    say("reads", reads);
    say("width", rw);
    say("height", rh);
    return 0;
}

int encode(const char *path, const char *out, int32_t w, int32_t h) {
    FFM_EncParam rec{};
    rec.bit_rate = 400000;
    rec.width = w;
    rec.height = h;
    rec.pix_fmt = FFM_PIXFMT_YUV420P;
    rec.frame_rate = 25;
    rec.gop_size = 12;
    rec.qscale = 5;
    EasyObj obj(FFM_Create());
    say("open", media::open_input(obj.get(), path));
    media::set_output(obj.get(), FFM_PIXFMT_BGRA, 64, 48, FFM_ROTATE_NONE);
    FFM_easySetOpt(obj.get(), FFM_OPT_OUTPUT_FILE, reinterpret_cast<intptr_t>(out));
    FFM_easySetOpt(obj.get(), FFM_OPT_ENCODE, 1);
    FFM_easySetOpt(obj.get(), FFM_OPT_ENC_PARAM, reinterpret_cast<intptr_t>(&rec));
    FFM_easySetOpt(obj.get(), FFM_OPT_TRANSCODE, 1);
    say("result", FFM_easyTransCode(obj.get()));
    return 0;
}

int run(int argc, char **argv) {
    if (argc < 3) return 2;
    const std::string action = argv[1];
    const char *path = argv[2];
    if (action == "probe") return probe(path);
    if (action == "grab" && argc == 6)
        return grab(path, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (action == "read" && argc == 7)
        return read(path, std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                    std::atoi(argv[6]));
    if (action == "encode" && argc == 6)
        return encode(path, argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    return 2;
}

// How far the address space grew from `before_kib`, in MiB.
long long address_space_growth(long long before_kib) {
#if defined(__SANITIZE_ADDRESS__)
    (void)before_kib;
    return -1;
#else
    const long long peak_kib = proc_value("status", "VmPeak:");
    return before_kib < 0 || peak_kib < 0 ? -1 : (peak_kib - before_kib) / 1024;
#endif
}

}  // namespace

int main(int argc, char **argv) {
    av_log_set_level(AV_LOG_QUIET);
    FFM_GlobalInit();
    const long long before_kib = proc_value("status", "VmSize:");
    const int rc = run(argc, argv);
    say("address_space_mib", address_space_growth(before_kib));
    say("rchar", bytes_read());
#if defined(__SANITIZE_ADDRESS__)
    say("leaked", __lsan_do_recoverable_leak_check() != 0);
    // A leak is told by the line above; the check at exit would report it
    // once more and change the exit status.
    std::fflush(stdout);
    std::_Exit(rc);
#else
    say("leaked", 0);
    std::fflush(stdout);
    return rc;
#endif
}
