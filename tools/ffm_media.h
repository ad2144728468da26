// Where the tool reads media with FFmpeg itself (probe's extra facts, the
// display matrix, seeking for `thumb --at`) and the checks it makes on the
// files it is given before the library sees them.
#ifndef FFM_MEDIA_H
#define FFM_MEDIA_H

#include <memory>
#include <string>

#include "engine/ffm_demuxer.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace ffm::cli {

struct InputCloser {
    void operator()(AVFormatContext *ctx) const;
};
using Input = std::unique_ptr<AVFormatContext, InputCloser>;

// Opens `path` the way the library opens its inputs: as the one plain file
// named (never a URL, a protocol or an image-sequence pattern), with only the
// file protocol, no demuxer that opens further files, and every nested open
// refused, and within the library's budgets on container headers and
// pictures. With `analyse`, reads ahead for the stream facts
// (avformat_find_stream_info). Null when no container format takes the file,
// with the reason in `why` when not null (and the header check's, in words,
// in `header`).
Input open_input(const std::string &path, bool analyse, Refusal *why = nullptr,
                 budget::HeaderCheck *header = nullptr);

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
inline bool swaps_sides(int mode) { return mode == 1 || mode == 3; }

// A refusal: the exit status and the one line that says why.
struct Problem {
    int status = 0;
    std::string line;
    explicit operator bool() const { return status != 0; }
};

// The input must be a regular file that can be read and is not empty.
Problem check_input(const std::string &path);
// Why the library could not open `path` as video, once check_input passed:
// not a media file, no video stream, no decoder for it, or the budget that
// refused it where the tool can tell (the header's, the picture's, the
// decoder's).
Problem explain_open_failure(const std::string &path);
// The output must be neither the input (by identity, whatever the names) nor
// a directory, and an existing file only with `overwrite`.
Problem check_output(const std::string &in, const std::string &out, bool overwrite);

// "30000/1001"; "0/0" when unknown.
std::string fraction(AVRational r);
// The same rate in frames per second as text: "25", "29.97".
std::string rate_text(AVRational r);

// The display rotation that `thumb` and `convert` apply to `path`'s first
// video stream, combined with the user's own turn (`extra`, a rotation
// mode). With `autorotate` off only `extra` counts. A matrix that is no
// multiple of 90 degrees is reported once as a warning and left out.
int rotation_for(const std::string &path, bool autorotate, int extra);

}  // namespace ffm::cli

#endif
