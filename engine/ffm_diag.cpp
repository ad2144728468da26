#include "engine/ffm_diag.h"

#include "engine/ffm_status.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace ffm::diag {
namespace {

std::atomic<const Sink *> g_sink{nullptr};

#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void emit(Stream stream, const char *format, ...) {
    char small[256];
    std::va_list args;
    va_start(args, format);
    // The first vsnprintf uses up args, so a second pass needs a copy taken beforehand.
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string big;
    const char *line = small;
    // n leaves out the closing zero: 255 characters still fit small, while 256 need a big of 257
    // bytes.
    if (n >= static_cast<int>(sizeof small)) {
        big.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        line = big.c_str();
    }
    va_end(again);
    if (n < 0) return;

    // Loaded once per line, so write and user come from the same sink; acquire pairs with the
    // release in set_sink.
    if (const Sink *sink = g_sink.load(std::memory_order_acquire)) {
        sink->write(stream, line, sink->user);
        return;
    }
    std::fputs(line, stream == Stream::out ? stdout : stderr);
}

// The conversions must match the arguments print passes, because the compiler's format warning is
// off there.
struct Line {
    Enc which;
    const char *function;
    int line;
    const char *format;  // takes the function, the line and, for open_file, the name
};

// Line 600 is ours: the header is written with its own check, which the
// older interface never made (it reported such an open as a success).
const Line kLines[] = {
    {Enc::alloc_stream, "prvFFM_ENC_AddVideoStream", 361, " %s,%d: Could not alloc stream \n"},
    {Enc::no_output_format, "prvFFM_ENC_Open", 517,
     " %s,%d: Could not find suitable output format \n"},
    {Enc::memory, "prvFFM_ENC_Open", 524, " %s,%d: Memory error \n"},
    {Enc::invalid_parameters, "prvFFM_ENC_Open", 542,
     " %s,%d: Invalid output format parameters \n"},
    {Enc::codec_not_found, "prvFFM_ENC_Open", 553, " %s,%d: codec not found \n"},
    {Enc::codec_open, "prvFFM_ENC_Open", 559, " %s,%d: could not open codec \n"},
    {Enc::video_buffer, "prvFFM_ENC_Open", 578, " %s,%d: failed to allocate video buffer. \n"},
    {Enc::alloc_picture, "prvFFM_ENC_Open", 589, " %s,%d: Could not allocate picture \n"},
    {Enc::open_file, "prvFFM_ENC_Open", 596, " %s,%d: Could not open <%s>. \n"},
    {Enc::write_header, "prvFFM_ENC_Open", 600, " %s,%d: Could not write header \n"},
    {Enc::write_frame, "prvFFM_ENC_WriteVideoFrame", 656,
     " %s,%d: Error while writing video frame \n"},
};

}  // namespace

const Sink *set_sink(const Sink *sink) { return g_sink.exchange(sink, std::memory_order_acq_rel); }

void input_size(int32_t totalfilesize) {
    emit(Stream::out, "obj->totalfilesize = %d\n", static_cast<int>(totalfilesize));
}

void input_empty(const char *path) {
    emit(Stream::out, "FFM_easySetOpt: Input file [%s] can not be empty!\n", path);
}

void unsupported_codec() { emit(Stream::err, "%s", "Unsupported codec!\n"); }

// The first matching row wins; a value without a row prints nothing, so a new Enc needs one.
void print(Enc which, const char *name) {
    for (const Line &l : kLines) {
        if (l.which != which) continue;
            // Formats without a third conversion ignore the name.
#if defined(__GNUC__)
#  pragma GCC diagnostic push
#  pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
        // A null name becomes empty text, as %s must not get null: open_file then prints "<>".
        emit(Stream::err, l.format, l.function, l.line, name ? name : "");
#if defined(__GNUC__)
#  pragma GCC diagnostic pop
#endif
        return;
    }
}

void output_failure(Code code, const char *name) {
    switch (code) {
        case Code::stream_failed:
            return print(Enc::alloc_stream);
        case Code::no_output_format:
            return print(Enc::no_output_format);
        case Code::output_memory:
            return print(Enc::memory);
        case Code::output_refused:
            return print(Enc::invalid_parameters);
        case Code::encoder_missing:
            return print(Enc::codec_not_found);
        case Code::encoder_refused:
            return print(Enc::codec_open);
        case Code::packet_memory:
            return print(Enc::video_buffer);
        case Code::picture_memory:
            return print(Enc::alloc_picture);
        case Code::output_unwritable:
            return print(Enc::open_file, name);
        case Code::header_failed:
            return print(Enc::write_header);
        case Code::write_failed:
        case Code::trailer_failed:  // the file's last bytes
            return print(Enc::write_frame);
        default:  // no line of its own (a container without video, a refused call)
            return;
    }
}

void stream_summary(AVFormatContext *ctx, const char *name, bool is_output) {
    av_dump_format(ctx, 0, name, is_output ? 1 : 0);
}

std::string error_text(int err) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);  // a code it does not know gets a text too
    return text;
}

// The temporary text lives until av_log returns.
int ffmpeg_failed(void *log_ctx, int level, const char *what, int err) {
    av_log(log_ctx, level, "%s: %s\n", what, error_text(err).c_str());
    return err;
}

}  // namespace ffm::diag
