// Every line the library prints, in one place, and FFmpeg's failures on
// FFmpeg's log.
//
// The lines are part of the library's documented output; callers and tests
// match them exactly, so their texts never change:
//
// - option 0 prints two notices on standard output: the input's size
//   ("obj->totalfilesize = %d\n") and, for an empty file,
//   "FFM_easySetOpt: Input file [%s] can not be empty!\n";
// - the input side prints "Unsupported codec!\n" on standard error;
// - each failure of the encoder side prints one line on standard error: a
//   blank, the internal function's name, a comma, a fixed line number, a
//   colon and a blank, the message, a blank and a line feed, for example
//   " prvFFM_ENC_Open,517: Could not find suitable output format \n".
//
// They go to a sink, which is the C runtime's standard output and standard
// error unless a test puts its own in place. FFmpeg's error codes, where one
// of its calls fails, go to FFmpeg's own log (av_log) with FFmpeg's text.
#ifndef FFM_DIAG_H
#define FFM_DIAG_H

#include <cstdint>
#include <string>

struct AVFormatContext;

namespace ffm {
enum class Code : int32_t;  // engine/ffm_status.h
}

namespace ffm::diag {

// ---- Where the lines go ----------------------------------------------------

enum class Stream { out, err };  // standard output, standard error

// A destination for the library's lines: `write` gets each whole line with
// its line feed.
struct Sink {
    void (*write)(Stream stream, const char *line, void *user);
    void *user;
};

// Sends the lines to `sink` from now on (null: back to the C runtime's
// streams) and returns the sink in use before (null for those streams). The
// sink is the caller's and must outlive its use; it is meant for tests and
// is not changed while another thread prints.
const Sink *set_sink(const Sink *sink);

// ---- The input side ----------------------------------------------------------

void input_size(int32_t totalfilesize);  // option 0, on standard output
void input_empty(const char *path);      // option 0, on standard output
void unsupported_codec();                // the input's video decoder, on standard error

// ---- The encoder side --------------------------------------------------------

enum class Enc {
    alloc_stream,        // prvFFM_ENC_AddVideoStream,361
    no_output_format,    // prvFFM_ENC_Open,517
    memory,              // prvFFM_ENC_Open,524
    invalid_parameters,  // prvFFM_ENC_Open,542: the container refuses the stream
    codec_not_found,     // prvFFM_ENC_Open,553
    codec_open,          // prvFFM_ENC_Open,559
    video_buffer,        // prvFFM_ENC_Open,578: the packet that receives the bitstream
    alloc_picture,       // prvFFM_ENC_Open,589
    open_file,           // prvFFM_ENC_Open,596, with the output name
    write_header,        // prvFFM_ENC_Open,600
    write_frame,         // prvFFM_ENC_WriteVideoFrame,656
};

// Prints the line of `which` on standard error. `name` is the output name,
// used by open_file only.
void print(Enc which, const char *name = nullptr);

// Prints the line of the encoder side's failure `code`, if it has one;
// `name` is the output name.
void output_failure(Code code, const char *name);

// ---- FFmpeg's summary of a container -------------------------------------------

// FFmpeg's summary of an opened input or output (av_dump_format), on FFmpeg's
// log at its information level.
void stream_summary(AVFormatContext *ctx, const char *name, bool is_output);

// ---- FFmpeg's failures -------------------------------------------------------

// FFmpeg's text for an error code (av_strerror).
std::string error_text(int err);

// Logs that the FFmpeg call behind `what` failed with `err`, on FFmpeg's log
// at `level` (AV_LOG_ERROR where the step fails, AV_LOG_WARNING where the
// work goes on without what failed), with `log_ctx` (an FFmpeg context, or
// null) as the line's context: "<what>: <FFmpeg's text>". Returns `err`.
int ffmpeg_failed(void *log_ctx, int level, const char *what, int err);

}  // namespace ffm::diag

#endif
