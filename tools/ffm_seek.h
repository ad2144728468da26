// The picture at a position of a clip, for `thumb --at`: the engine's seek,
// and the tool's own choice past almost uniform (black) pictures.
#ifndef FFM_SEEK_H
#define FFM_SEEK_H

#include <string>

#include "engine/ffm_input.h"
#include "engine/ffm_read_path.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_picture.h"

namespace ffm::cli {

struct SeekRequest {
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

// The first picture at or after the position of the open input `in` (seconds
// count from the start time of its video stream; a percentage is of its
// duration). Unless `exact`, an almost uniform picture there gives way to the
// next one that is not, within kUniformSearchSeconds and
// kUniformSearchPictures. The engine's status when there is none.
Status picture_at(Input &in, const SeekRequest &req, SeekResult *out);

constexpr double kUniformSearchSeconds = 10.0;
constexpr int kUniformSearchPictures = 300;

// The picture that `path` makes of `frame`: BGRA at `w` x `h` (-1: the
// frame's own size), turned by `mode`. The path keeps its pictures and its
// scaler for the next frame of the same settings.
Status bgra_picture(ReadPath &path, const AVFrame *frame, int w, int h, int mode, Picture *out);

// A copy of a picture of the read path, in BGRA.
void keep_bgra(const ffm::Picture &pic, Picture *out);

}  // namespace ffm::cli

#endif
