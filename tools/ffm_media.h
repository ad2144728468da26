// What the commands share about media: opening the input through the engine
// and naming why it cannot be used, the display matrix, the checks of the
// output name, and rates as text.
#ifndef FFM_MEDIA_H
#define FFM_MEDIA_H

#include <string>

#include "engine/ffm_input.h"
#include "engine/ffm_rotate.h"
#include "engine/ffm_status.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace ffm::cli {

// A refusal: the exit status and the one line that says why.
struct Problem {
    int status = 0;
    std::string line;
    explicit operator bool() const { return status != 0; }
};

// The exit status and line for an engine status about the input `path`:
// 3 when the file cannot be read, 4 when it holds no usable video.
Problem input_problem(const std::string &path, const Status &s);
// The same for the output `path`: 1, "cannot write ...".
Problem output_problem(const std::string &path, const Status &s);

// A name as the tool takes it: UTF-8 (on Windows from the wide command line),
// handed to the engine without passing through a code page.
FilePath file_path(const std::string &name);

// The input must be a regular file that can be read and is not empty (the
// engine's check).
Problem check_input(const std::string &path);
// Opens `path` with the engine (its confinement and budgets), once for every
// fact the command needs.
Problem open_video(Input &in, const std::string &path, OpenFor how);

// Index of the first stream of `type`, or -1.
int first_stream(const AVFormatContext *ctx, AVMediaType type);

// The turn a stream's display matrix asks for.
struct DisplayTurn {
    bool tagged = false;  // the stream carries a display matrix
    double degrees = 0;   // counter-clockwise, as av_display_rotation_get (and ffprobe) say
    bool quarter = true;  // a multiple of 90 degrees, within one degree
    int mode = 0;         // the rotation mode that shows the picture upright
};
DisplayTurn display_turn(const AVStream *st);

// Rotation modes count quarter turns counter-clockwise, so turns add up.
inline int combine_turns(int a, int b) { return (a + b) % 4; }
using rotation::swaps_sides;

// The rotation that `thumb` and `convert` apply to the video stream `st`: its
// display matrix's, combined with the user's own turn (`extra`, a rotation
// mode). With `autorotate` off only `extra` counts. A matrix that is no
// multiple of 90 degrees is reported once as a warning and left out.
int rotation_for(const AVStream *st, bool autorotate, int extra);

// The output must be neither the input (by identity, whatever the names) nor
// a directory, and an existing file only with `overwrite`.
Problem check_output(const std::string &in, const std::string &out, bool overwrite);

// FFmpeg's log in the tool: on standard error with `verbose`, else nowhere;
// either way the first error an encoder reports between keep_encoder_error
// and take_encoder_error is kept, in its own words, for the line that says
// why it refused.
void set_up_log(bool verbose);
void keep_encoder_error();
std::string take_encoder_error();

// "30000/1001"; "0/0" when unknown.
std::string fraction(AVRational r);
// The same rate in frames per second as text: "25", "29.97".
std::string rate_text(AVRational r);

}  // namespace ffm::cli

#endif
