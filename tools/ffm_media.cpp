#include "tools/ffm_media.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "engine/ffm_compat.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_os.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/log.h>
}

namespace ffm::cli {

namespace {

// A lock of a few instructions' hold (std::mutex is not in every Windows
// runtime this builds with).
class SpinHold {
  public:
    explicit SpinHold(std::atomic_flag &f) : f_(f) {
        while (f_.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpinHold() { f_.clear(std::memory_order_release); }
    SpinHold(const SpinHold &) = delete;
    SpinHold &operator=(const SpinHold &) = delete;

  private:
    std::atomic_flag &f_;
};

bool g_verbose = false;
#ifdef _WIN32
bool g_console = false;  // standard error is a console
#endif
// The first error line of an encoder while armed; FFmpeg may log from
// threads of its own.
std::atomic<bool> g_armed{false};
std::atomic_flag g_kept_lock = ATOMIC_FLAG_INIT;
std::string g_encoder_error;  // under g_kept_lock

#ifdef _WIN32
// FFmpeg's lines name the files in UTF-8, which a console would read in its
// code page: there they go as the tool's own lines do, a line at a time
// (FFmpeg's threads log too).
std::atomic_flag g_console_busy = ATOMIC_FLAG_INIT;

void console_line(void *avcl, int level, const char *format, va_list args) {
    if (level > av_log_get_level()) return;
    const SpinHold hold(g_console_busy);
    static int print_prefix = 1;
    char line[2048];
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &print_prefix);
    os::write_text(stderr, line);
}
#endif

void log_line(void *avcl, int level, const char *format, va_list args) {
    if (g_verbose) {
        va_list copy;
        va_copy(copy, args);
#ifdef _WIN32
        if (g_console)
            console_line(avcl, level, format, copy);
        else
#endif
            av_log_default_callback(avcl, level, format, copy);
        va_end(copy);
    }
    if (!g_armed.load(std::memory_order_relaxed) || level > AV_LOG_ERROR || !avcl) return;
    const AVClass *cls = *static_cast<const AVClass *const *>(avcl);
    if (!cls || std::strcmp(cls->class_name, "AVCodecContext") != 0) return;
    char line[512];
    int print_prefix = 0;
    if (av_log_format_line2(avcl, level, format, args, line, sizeof line, &print_prefix) < 0)
        return;
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    if (text.empty()) return;
    const SpinHold hold(g_kept_lock);
    if (!g_armed) return;
    g_encoder_error = std::move(text);
    g_armed = false;
}

}  // namespace

void set_up_log(bool verbose) {
    g_verbose = verbose;
#ifdef _WIN32
    g_console = os::stderr_is_terminal();
#endif
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_ERROR);
    av_log_set_callback(log_line);
}

void keep_encoder_error() {
    const SpinHold hold(g_kept_lock);
    g_encoder_error.clear();
    g_armed = true;
}

std::string take_encoder_error() {
    const SpinHold hold(g_kept_lock);
    g_armed = false;
    return std::move(g_encoder_error);
}

Problem input_problem(const std::string &path, const Status &s) {
    switch (s.code()) {
        case Code::ok:
            return {};
        case Code::no_such_file:
        case Code::access_denied:
        case Code::not_a_file:
        case Code::empty_file:
        case Code::bad_name:
            return {kExitInput, "cannot read '" + path + "': " + s.cause()};
        case Code::out_of_memory:
            return {kExitFailed, "'" + path + "': " + s.cause()};
        default:
            return {kExitMedia, "'" + path + "': " + s.cause()};
    }
}

Problem output_problem(const std::string &path, const Status &s) {
    if (s.ok()) return {};
    return {kExitFailed, "cannot write '" + path + "': " + s.cause()};
}

FilePath file_path(const std::string &name) { return FilePath::from_utf8(name.c_str()); }

Problem check_input(const std::string &path) {
    uint64_t size = 0;
    return input_problem(path, check_input_file(file_path(path), &size));
}

Problem open_video(Input &in, const std::string &path, OpenFor how) {
    return input_problem(path, in.open(file_path(path), how));
}

// The context must not be null; callers test their handle first.
int first_stream(const AVFormatContext *ctx, AVMediaType type) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        if (ctx->streams[i]->codecpar->codec_type == type) return static_cast<int>(i);
    return -1;
}

DisplayTurn display_turn(const AVStream *st) {
    DisplayTurn t;
    size_t size = 0;
    const uint8_t *sd = compat::stream_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!sd || size < 9 * sizeof(int32_t)) return t;
    int32_t matrix[9];
    std::memcpy(matrix, sd, sizeof matrix);
    const double degrees = av_display_rotation_get(matrix);
    if (std::isnan(degrees)) return t;
    t.tagged = true;
    t.degrees = degrees;
    const double quarters = std::round(degrees / 90.0);
    t.quarter = std::fabs(degrees - quarters * 90.0) < 1.0;
    // The matrix turns the stored picture counter-clockwise by `degrees` for
    // display; the rotation modes count counter-clockwise quarter turns too.
    if (t.quarter) t.mode = static_cast<int>(((static_cast<long>(quarters) % 4) + 4) % 4);
    return t;
}

int rotation_for(const AVStream *st, bool autorotate, int extra) {
    if (!autorotate || !st) return extra;
    const DisplayTurn t = display_turn(st);
    if (t.tagged && !t.quarter) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "the display matrix turns the picture by %.1f degrees, which is no "
                      "multiple of 90; the picture is left as stored",
                      t.degrees);
        warn(buf);
    }
    return combine_turns(t.mode, extra);
}

Problem check_output(const std::string &in, const std::string &out, bool overwrite) {
    if (!file_path(out).valid())
        return {kExitOutput, "cannot write '" + out + "': the name is not valid UTF-8"};
    const os::PathInfo o = os::inspect(out);
    if (o.kind == os::Kind::missing) return {};
    const os::PathInfo i = os::inspect(in);
    if (o.has_id && i.has_id && o.id == i.id)
        return {kExitOutput, "'" + out + "' is the input file; write the output to another file"};
    if (o.kind == os::Kind::directory) return {kExitOutput, "'" + out + "' is a directory"};
    if (!overwrite && o.kind != os::Kind::denied && o.kind != os::Kind::error)
        return {kExitOutput, "'" + out + "' exists; -y (--overwrite) replaces it"};
    return {};
}

std::string fraction(AVRational r) { return std::to_string(r.num) + "/" + std::to_string(r.den); }

std::string rate_text(AVRational r) {
    if (r.num <= 0 || r.den <= 0) return "an unknown rate";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", av_q2d(r));
    // The decimal point stops the zero stripping: "30.000" becomes "30." and then "30", not "3",
    // and "29.970" becomes "29.97".
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

}  // namespace ffm::cli
