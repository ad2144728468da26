// The picture at a position of a clip, for `thumb --at`: the tool's own seek
// and decode (the library reads from the start only), with fall-backs for
// containers whose seeking is unreliable, and the skip past almost uniform
// (black) pictures.
#ifndef FFM_SEEK_H
#define FFM_SEEK_H

#include <string>

#include "tools/ffm_cli.h"
#include "tools/ffm_picture.h"

namespace ffm::cli {

struct SeekRequest {
    std::string path;
    Position at;
    bool exact = false;           // take the picture at the position even when uniform
    int width = -1, height = -1;  // the size before the turn; -1: the stream's own
    int mode = 0;                 // rotation mode of the picture written
};

struct SeekResult {
    Picture picture;   // BGRA at the wanted size, turned
    double asked = 0;  // the position asked for, in seconds from the video's start
    double time = 0;   // where the picture written is, in seconds from the video's start
    bool skipped_uniform = false;
    bool all_uniform = false;  // nothing but uniform pictures within the search
    std::string method;        // how the position was reached: "seek", "byte seek", "reading"
};

// The first picture at or after the position (seconds count from the start
// time of the first video stream; a percentage is of its duration). Unless
// `exact`, an almost uniform picture there gives way to the next one that is
// not, within kUniformSearchSeconds and kUniformSearchPictures. Returns
// kExitOk, or an exit status with the reason in `why`; with `why` left empty
// when the video cannot be opened for decoding at all.
int picture_at(const SeekRequest &req, SeekResult *out, std::string *why);

constexpr double kUniformSearchSeconds = 10.0;
constexpr int kUniformSearchPictures = 300;

}  // namespace ffm::cli

#endif
