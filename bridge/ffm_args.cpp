// Pure pieces of the bridge: the progress adapter, result mapping,
// transcoder-safe paths and the argument vector of "ffmpeg-0-11.dll".
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "bridge/ffm_bridge_internal.h"
#include "bridge/ffm_bridge_layout.h"

extern "C" int32_t FFM_CALL prvFFM_RelayProgress(FFM_TransProgress *record, int32_t first,
                                                 int32_t second, int32_t third, int32_t fourth) {
    // A caller without a callback gets no progress; the sibling must not be
    // made to jump through a null pointer.
    if (!record || !record->proc) return 0;
    return record->proc(0, third, fourth, first, second, record->user);
}

namespace ffm::bridge {

int32_t map_report(int32_t report) {
    if (report == 1) return 1;
    if (report == 3) return 2;
    return 0;
}

// ---- Paths ---------------------------------------------------------------------

namespace {

constexpr std::string_view kFilePrefix = "file:";

// FFmpeg's protocol detection takes the leading run of these characters as the
// protocol name when a ':' (or, for option-taking protocols, a ',') follows.
bool is_scheme_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

#if defined(_WIN32)
// A path that starts with a drive (C:\..., C:/...): FFmpeg on Windows reads it
// as a file, and so do the siblings. UNC paths (\\server\share\...) start with
// a separator and never read as a URL.
bool is_drive_path(std::string_view path) {
    const auto c = path.size() >= 3 ? static_cast<unsigned char>(path[0]) : 0;
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}
#endif

}  // namespace

bool reads_as_option_or_url(std::string_view path) {
    if (!path.empty() && path.front() == '-') return true;
#if defined(_WIN32)
    if (is_drive_path(path)) return false;
#endif
    size_t i = 0;
    while (i < path.size() && is_scheme_char(static_cast<unsigned char>(path[i]))) ++i;
    return i < path.size() && (path[i] == ':' || path[i] == ',');
}

bool has_control_chars(std::string_view path) {
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

bool safe_path(const char *path, std::string *out) {
    if (!path || !out || has_control_chars(path)) return false;
    out->clear();
    if (reads_as_option_or_url(path)) out->append(kFilePrefix);
    out->append(path);
    return true;
}

bool safe_path(const char *path, char *out, size_t cap) {
    if (!path || !out || cap == 0 || has_control_chars(path)) return false;
    const std::string_view p(path);
    const std::string_view prefix = reads_as_option_or_url(p) ? kFilePrefix : std::string_view();
    if (prefix.size() + p.size() + 1 > cap) return false;
    char *end = std::copy(prefix.begin(), prefix.end(), out);
    end = std::copy(p.begin(), p.end(), end);
    *end = 0;
    return true;
}

// ---- Argument vector -------------------------------------------------------------

namespace {

// The size limit, and 1080 with its four lowest bits cleared.
constexpr int32_t kMaxWidth = 1920;
constexpr int32_t kMaxHeight = 1080;
constexpr int32_t kClearedMaxHeight = 1072;

int32_t cleared(int32_t v) { return v & ~0xF; }

// a * b / c truncated toward zero. Computed in 64 bits so that no
// intermediate overflows; the callers only divide by c > b, so the quotient
// is smaller than a and fits.
int32_t scale(int32_t a, int32_t b, int32_t c) {
    return static_cast<int32_t>(static_cast<int64_t>(a) * b / c);
}

const char *filter_of(uint32_t mode) {
    switch (mode) {
        case 1:
            return "transpose=2";
        case 2:
            return "vflip,hflip";
        case 3:
            return "transpose=1";
        default:
            return nullptr;
    }
}

// "%dx%d" of the output size for rotation modes 0..3, from the size after the
// width clamp. The test is made on the height before rotation; a quarter turn
// only swaps the two numbers.
void size_text(int32_t w, int32_t h, uint32_t mode, char *out, size_t cap) {
    int32_t first, second;
    if (h <= kMaxHeight) {
        first = cleared(w);
        second = cleared(h);
    } else {
        first = cleared(scale(w, kMaxHeight, h));
        second = kClearedMaxHeight;
    }
    if (mode == 1 || mode == 3) std::swap(first, second);
    std::snprintf(out, cap, "%dx%d", first, second);
}

class VectorSink final : public ArgSink {
  public:
    explicit VectorSink(std::vector<std::string> &v) : v_(v) {}
    bool add(std::string_view arg) override {
        v_.emplace_back(arg);
        return true;
    }

  private:
    std::vector<std::string> &v_;
};

}  // namespace

bool build_transcode_args(const TranscodeRequest &req, ArgSink &sink) {
    bool ok = true;
    auto add = [&](std::string_view a) { ok = ok && sink.add(a); };

    // De-interlaced MPEG-2 at a fixed quantiser, AAC audio.
    for (const char *a : {"ffmpeg.exe", "-y", "-v", "10", "-i"}) add(a);
    add(req.in_path);
    for (const char *a : {"-vcodec", "mpeg2video", "-top", "1", "-filter:v", "yadif", "-qscale",
                          "4", "-qmin", "1", "-qmax", "51", "-acodec", "libfaac"})
        add(a);

    // Low audio sample rates and frame rates are raised to DVD-friendly ones.
    if (req.facts) {
        if (req.facts->has_audio != 0 && req.facts->sample_rate < 32000) {
            add("-ar");
            add("48000");
        }
        if (req.facts->frame_rate < 23.0f) {  // false for a NaN
            add("-r");
            add("25");
        }
    }

    int32_t w = req.width, h = req.height;
    if (w > kMaxWidth) {
        h = scale(h, kMaxWidth, w);
        w = kMaxWidth;
    }

    const auto mode = static_cast<uint32_t>(req.rotate);  // negative modes are large
    if (const char *filter = filter_of(mode)) {
        add("-vf");
        add(filter);
    }
    if (mode <= 3) {
        char text[32];
        size_text(w, h, mode, text, sizeof text);
        add("-s");
        add(text);
    }

    add(req.out_path);
    return ok;
}

std::vector<std::string> transcode_args(const TranscodeRequest &req) {
    std::vector<std::string> v;
    VectorSink sink(v);
    build_transcode_args(req, sink);
    return v;
}

ArgumentSlots::ArgumentSlots() {
    std::memset(block_, 0, sizeof block_);
    std::memset(pointers_, 0, sizeof pointers_);
}

bool ArgumentSlots::add(std::string_view arg) {
    if (count_ >= kSlots || arg.size() >= kSlotBytes) return false;
    std::memcpy(block_[count_], arg.data(), arg.size());  // the rest stays zero
    pointers_[count_] = block_[count_];
    ++count_;
    return true;
}

}  // namespace ffm::bridge
