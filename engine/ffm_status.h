// The result of every engine operation: a code that tells the kind of
// failure apart, and the cause in words. It is made where the failure
// happens and carried up unchanged; only the published functions turn it
// into their frozen results and printed lines (api/), and the ffm tool into
// its exit status and one-line message (tools/).
#ifndef FFM_STATUS_H
#define FFM_STATUS_H

#include <cstdint>
#include <string>
#include <utility>

namespace ffm {

enum class Code : int32_t {
    ok = 0,

    // ---- The input file, checked before it is opened ----
    no_such_file,   // nothing by that name
    access_denied,  // it exists but may not be read
    not_a_file,     // a directory, a device, a pipe
    empty_file,     // a file of 0 bytes
    bad_name,       // a name the library cannot take (too long, not valid text)

    // ---- What the input holds ----
    not_media,       // no demuxer recognises it, or its container cannot be read
    confined,        // its format would open other files
    over_budget,     // a budget on hostile input refuses it; the cause names the budget
    no_video,        // no video stream
    no_decoder,      // no decoder for the video stream's codec
    decoder_failed,  // the decoder does not open
    end_of_input,    // no further picture: the input ended, or nothing decoded

    // ---- The output (each has its line, engine/ffm_diag.h) ----
    stream_failed,      // no video stream could be added
    no_output_format,   // no container for the output's name
    output_memory,      // the output's context could not be made
    output_refused,     // the container refuses the stream as it is set up
    no_video_codec,     // the container has no video codec (no line of its own)
    encoder_missing,    // no encoder for the container's video codec
    encoder_refused,    // the encoder does not open with these settings
    packet_memory,      // no packet for the encoder's output
    picture_memory,     // no input picture for the encoder
    output_unwritable,  // the output file cannot be created
    header_failed,      // the container's header could not be written
    write_failed,       // a packet could not be written
    trailer_failed,     // the end of the output (trailer, last bytes) could not be written
    no_output,          // no output is open

    // ---- The call ----
    refused,        // not allowed now: a second open, a call from the progress callback
    no_picture,     // no output picture can be made for the settings in force
    out_of_memory,  // an allocation failed
};

class Status {
  public:
    Status() = default;
    Status(Code code, std::string cause) : code_(code), cause_(std::move(cause)) {}

    bool ok() const { return code_ == Code::ok; }
    Code code() const { return code_; }
    // Words for a person: what failed and why, without the file's name
    // ("no video stream (only audio)").
    const std::string &cause() const { return cause_; }

  private:
    Code code_ = Code::ok;
    std::string cause_;
};

// The status of an FFmpeg call that failed with `err`: `code`, and the cause
// "<what>: <FFmpeg's text for err>".
Status ffmpeg_status(Code code, const char *what, int err);

}  // namespace ffm

#endif
