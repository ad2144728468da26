#include "tests/fuzz/finding_calls.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ffm/ffm_api.h"
#include "tests/support/media.h"

extern "C" {
#include <libavutil/log.h>
}

namespace findings {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // the shadow memory fills the address space
}  // namespace
}  // namespace findings
// Where the address space cannot be measured, one allocation above the
// ceiling ends the child instead (the sanitizer's report names it).
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options() {
    return "max_allocation_size_mb=512";
}
extern "C" int __lsan_do_recoverable_leak_check();
namespace findings {
namespace {
#else
constexpr bool kSanitized = false;
#endif

long status_kib(const char *key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0) return std::stol(line.substr(n + 1));
    return -1;
}

// Runs the call in the child, measuring how far its address space grew.
template <typename F>
Result measured(F &&call) {
    FFM_GlobalInit();
    av_log_set_level(AV_LOG_QUIET);
    const long before = status_kib("VmSize");
    Result r = call();
    const long peak = status_kib("VmPeak");
    r.address_space_mib = kSanitized || before < 0 || peak < 0 ? -1 : (peak - before) / 1024;
#if defined(__SANITIZE_ADDRESS__)
    r.leaked = __lsan_do_recoverable_leak_check() != 0;
#endif
    return r;
}

}  // namespace

Result probe(const std::string &path, std::string *format) {
    FFM_ClipInfo info = {};
    const int32_t ok = FFM_DetectionClipInfo(path.c_str(), &info);
    if (format) *format = info.format_name;
    Result r;
    r.code = ok;
    r.width = info.video_width;
    r.height = info.video_height;
    return r;
}

Result grab(const std::string &path, int32_t w, int32_t h, int32_t rotate) {
    FFM_EasyObj *obj = FFM_Create();
    uint8_t *px = nullptr;
    Result r;
    r.code = FFM_GetBufferFromFile(obj, path.c_str(), &px, w, h, &r.width, &r.height, rotate);
    FFM_Release(obj);
    return r;
}

Result read(const std::string &path, int32_t pixfmt, int32_t w, int32_t h, int32_t rotate,
            int max_pictures) {
    FFM_EasyObj *obj = FFM_easyInit();
    Result r;
    r.code = 0;
    if (FFM_easySetOpt(obj, FFM_OPT_INPUT_FILE, reinterpret_cast<intptr_t>(path.c_str())) == 0) {
        if (w == 0) {
            FFM_ClipInfo info;
            FFM_easyGetInfo(obj, &info);
            w = info.video_width;
            h = info.video_height;
        }
        const int32_t wh[2] = {w, h};
        FFM_easySetOpt(obj, FFM_OPT_OUT_PIXFMT, pixfmt);
        FFM_easySetOpt(obj, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(wh));
        FFM_easySetOpt(obj, FFM_OPT_ROTATE, rotate);
        uint8_t *pic = nullptr;
        int32_t fmt = 0;
        while (r.code < max_pictures &&
               FFM_easyReadVideoFrame(obj, &pic, &r.width, &r.height, &fmt) == 0)
            ++r.code;
    }
    FFM_easyCleanup(obj);
    return r;
}

Outcome run(const std::function<Result()> &call, Result *result) {
    Outcome out = in_child(
        [&] {
            const Result r = measured(call);
            char buf[128];
            std::snprintf(buf, sizeof buf, "%d %d %d %ld %d", r.code, r.width, r.height,
                          r.address_space_mib, r.leaked ? 1 : 0);
            return std::string(buf);
        },
        kTimeLimitSeconds);
    if (out.finished) {
        std::istringstream in(out.reply);
        int leaked = 0;
        in >> result->code >> result->width >> result->height >> result->address_space_mib >>
            leaked;
        result->leaked = leaked != 0;
    }
    return out;
}

Result probe_call(const std::string &path) { return probe(path); }
Result grab_own_size(const std::string &path) { return grab(path, -1, -1, 0); }

void expect_sound(const Finding &f) {
    if (f.needs && !std::getenv("FFM_TEST_PENDING")) GTEST_SKIP() << "needs " << f.needs;
    const std::string path = f.make();
    Result r;
    const findings::Outcome o = findings::run([&] { return f.call(path); }, &r);
    ASSERT_TRUE(o.finished) << f.name << ": " << o.how << " after " << o.seconds << " s, peak RSS "
                            << o.peak_rss_mib << " MiB";
    const bool sound =
        std::find(f.sound_codes.begin(), f.sound_codes.end(), r.code) != f.sound_codes.end();
    EXPECT_TRUE(sound) << "result " << r.code << " (" << r.width << " x " << r.height << ")";
    if (r.code == 1 && f.width > 0) {
        EXPECT_EQ(r.width, f.width);
        EXPECT_EQ(r.height, f.height);
    }
    EXPECT_LT(o.peak_rss_mib, findings::kMemoryCeilingMiB) << "peak RSS, " << o.seconds << " s";
    EXPECT_LT(r.address_space_mib, findings::kMemoryCeilingMiB) << "address space growth (MiB)";
    EXPECT_FALSE(r.leaked) << "the call leaked (the sanitizer's report is above)";
}

std::string read_bytes(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

size_t find_bytes(const std::string &bytes, const std::string &needle, size_t from) {
    const size_t at = bytes.find(needle, from);
    if (at == std::string::npos) throw std::runtime_error("recipe: no " + needle);
    return at;
}

size_t find_box(const std::string &bytes, const char *fourcc, size_t from) {
    return find_bytes(bytes, fourcc, from + 4) - 4;
}

void put_be16(std::string &bytes, size_t at, uint16_t v) {
    bytes.at(at) = static_cast<char>(v >> 8);
    bytes.at(at + 1) = static_cast<char>(v);
}

void put_be32(std::string &bytes, size_t at, uint32_t v) {
    put_be16(bytes, at, static_cast<uint16_t>(v >> 16));
    put_be16(bytes, at + 2, static_cast<uint16_t>(v));
}

std::string fixture(const std::string &name, const std::string &bytes) {
    // Written under a temporary name and renamed: test processes run at once.
    const std::string path = media::dir() + "/" + name;
    const std::string tmp = media::dir() + "/.tmp" + std::to_string(::getpid()) + "-" + name;
    media::write_file(tmp, bytes);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("rename " + tmp);
    return path;
}

}  // namespace findings
