/*
 * Holds the state that the runs of one fuzz process share: an input file, a scratch folder and a
 * table of extra counters. init() opens the file once, before the first input. A run then rewrites
 * it through input_path(), takes settings from the tail bytes through choose() and marks its
 * outcome through feature(). Nothing here is locked, so runs within a process must follow one
 * another.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/ffm_pixfmt.h"
#include "ffm/ffm_api.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

namespace ffm::fuzz {
namespace {

struct InputFile {
    int fd = -1;
    std::string path;
    bool on_disk = false;  // a named file that has to be removed
};

std::string make_private_dir() {
    // An empty TMPDIR counts as unset; otherwise the template would start at the root folder.
    const char *tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ffm-fuzz.XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        std::perror("ffm fuzz: mkdtemp");
        std::abort();
    }
    return tmpl;
}

void remove_private_files();

InputFile open_input_file() {
    InputFile f;
#ifdef MFD_CLOEXEC
    f.fd = ::memfd_create("ffm-fuzz-input", MFD_CLOEXEC);
    if (f.fd >= 0) {
        // This path works only while the descriptor stays open, so a successful memory file is
        // never closed here.
        f.path = "/proc/self/fd/" + std::to_string(f.fd);
        // The library opens the path itself and accepts regular files only.
        struct stat st;
        if (::stat(f.path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return f;
        ::close(f.fd);
        f.fd = -1;
    }
#endif
    f.path = scratch_dir() + "/input";
    f.on_disk = true;
    f.fd = ::open(f.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (f.fd < 0) {
        std::perror("ffm fuzz: input file");
        std::abort();
    }
    return f;
}

InputFile &input_file() {
    static InputFile f = open_input_file();
    return f;
}

void remove_private_files() {
    InputFile &f = input_file();
    if (f.on_disk) ::unlink(f.path.c_str());
    ::rmdir(scratch_dir().c_str());  // only when empty
}

// libFuzzer reads this section as extra coverage counters.
constexpr size_t kFeatureCount = 1 << 14;
// Saturating byte counters, one per hash bucket; different outcomes can share a bucket.
__attribute__((section("__libfuzzer_extra_counters"))) uint8_t g_features[kFeatureCount];

}  // namespace

void feature(std::initializer_list<uint64_t> values) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a over the values
    for (uint64_t v : values) {
        h ^= v;
        h *= 1099511628211ull;
    }
    // The modulo keeps just the low 14 bits, so the high bits are folded in first. Stopping at 255
    // keeps a busy counter from wrapping to 0 and looking unhit.
    uint8_t &c = g_features[(h ^ (h >> 29)) % kFeatureCount];
    if (c < 255) ++c;
}

uint64_t text_value(const char *text) {
    uint64_t h = 1469598103934665603ull;
    for (; text && *text; ++text) {
        h ^= static_cast<unsigned char>(*text);
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t size_class(int64_t v) {
    // Negative values share class 100, which no positive value reaches, as the largest gets 63.
    // For example, 1 gives 1 and 640 gives 10.
    if (v <= 0) return v == 0 ? 0 : 100;
    uint64_t c = 1;
    while (v >>= 1) ++c;
    return c;
}

void init() {
    FFM_GlobalInit();
    av_log_set_level(AV_LOG_QUIET);
    // Option 0 prints two notices per open on standard output.
    std::fflush(stdout);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink >= 0) {
        ::dup2(sink, STDOUT_FILENO);
        ::close(sink);
    }
    (void)input_file();
    // The input record is built before this registration, so at exit the handler runs before that
    // record is destroyed.
    std::atexit(remove_private_files);
}

const std::string &scratch_dir() {
    static const std::string dir = make_private_dir();
    return dir;
}

const char *input_path(const uint8_t *data, size_t size) {
    InputFile &f = input_file();
    // Without this, a shorter input would keep the tail of the previous, longer one.
    if (::ftruncate(f.fd, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
        // Writes at an explicit offset, so the descriptor's own position doesn't matter and a
        // partial write resumes at `done`.
        const ssize_t n = ::pwrite(f.fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    return f.path.c_str();
}

unsigned choose(const uint8_t *data, size_t size, unsigned which, unsigned n) {
    if (n == 0) return 0;
    // An input too short for this choice gets entry 0. Otherwise `which` counts back from the end:
    // a last byte of 7 with n = 4 gives 3 for choice 0.
    if (size <= which) return 0;
    return data[size - 1 - which] % n;
}

void report(const char *format, ...) {
    static const bool verbose = std::getenv("FFM_FUZZ_VERBOSE") != nullptr;
    if (!verbose) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void touch(const uint8_t *bytes, size_t count) {
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i) sum += bytes[i];
    // The volatile store keeps the compiler from dropping the reads as unused.
    volatile unsigned sink = sum;
    (void)sink;
}

size_t picture_bytes(int32_t pixfmt, int32_t w, int32_t h) {
    const AVPixelFormat fmt = ffm::pixfmt_from_interface(pixfmt);
    if (fmt == AV_PIX_FMT_NONE || w <= 0 || h <= 0) return 0;
    // Alignment 1 means packed rows. YUV420P at 33 x 17 needs 561 + 2 * 153 = 867 bytes, since odd
    // chroma sides round up.
    const int n = av_image_get_buffer_size(fmt, w, h, 1);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

}  // namespace ffm::fuzz

// libFuzzer's set-up hook, shared by every target.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    ffm::fuzz::init();
    return 0;
}
