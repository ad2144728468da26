// The read path's output: a decoded frame scaled to the output size and pixel
// format (options 1 and 2) with a bicubic scaler that reads the frame's own
// colour matrix and range, then turned by the rotation mode (option 3). The
// pictures are made when first needed, for the settings in force then, and
// made anew when the settings change; the picture handed out stays valid
// until the next conversion, a change of settings or the release.
#ifndef FFM_READ_PATH_H
#define FFM_READ_PATH_H

#include <cstdint>

#include "engine/ffm_owned.h"
#include "engine/ffm_status.h"

// A frame whose planes lie packed in one reference-counted av_malloc buffer
// (rows at width x bytes per pixel, planes back to back), with a little slack
// after the last row for the scaler's vector writes. `pixfmt` is an
// interface number. Null on any failure, and for a picture beyond the
// picture budget. Freed with av_frame_free (ffm::FramePtr).
AVFrame *prvFFM_AllocPicture(int32_t pixfmt, int32_t width, int32_t height);

namespace ffm {

// What the read path makes of a frame: the output picture's interface pixel
// format and size before the turn, and the rotation mode (0 to 3; any other
// value turns nothing).
struct OutputSettings {
    int32_t pixfmt = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rotate = 0;

    bool operator==(const OutputSettings &o) const {
        return pixfmt == o.pixfmt && width == o.width && height == o.height && rotate == o.rotate;
    }
};

// A picture handed out: its frame (packed planes), its size after the turn
// and its interface pixel format.
struct Picture {
    AVFrame *frame = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pixfmt = 0;
};

class ReadPath {
  public:
    ReadPath() = default;
    ReadPath(const ReadPath &) = delete;
    ReadPath &operator=(const ReadPath &) = delete;

    // Makes the pictures `s` needs, unless they were made for `s` already.
    // no_picture when none can be made: a size that is not positive or is
    // beyond the picture budget, a format without a counterpart or that the
    // scaler cannot write, a turn the routines cannot make of the rows.
    // Callers prepare before they read, so that nothing is consumed for a
    // picture that cannot be made.
    Status prepare(const OutputSettings &s);

    // Scales `frame` into the output picture and turns it: the picture handed
    // out. Needs a successful prepare.
    Status convert(const AVFrame *frame, Picture *out);

    // Scales `frame` for the output picture without turning it, and returns
    // where the result landed: the output picture, or the aligned stand-in
    // where the scaler cannot write that one directly. Null on failure.
    const AVFrame *scale(const AVFrame *frame);

    // True when the settings turn the picture: a rotation mode on a format
    // whose planes a turn moves.
    bool turns() const { return turns(made_for_); }
    static bool turns(const OutputSettings &s);

    // True when scaling `frame` for the output picture would copy it
    // unchanged: the same format and size, no turn, and a range tag the
    // scaler keeps.
    bool copies(const AVFrame *frame) const;

    // Releases the pictures and the scaler.
    void close();

  private:
    friend class ReadPathAccess;  // tests

    SwsContext *scaler_for(const AVFrame *frame);

    OutputSettings made_for_{};  // the settings the pictures were made for
    bool prepared_ = false;
    FramePtr out_picture_;  // the scaled output
    FramePtr rot_picture_;  // the turned output
    FramePtr stand_in_;     // aligned scaler target, copied into out_picture_ for packed
                            // rows the scaler would not fill
    ScalerPtr sws_;         // decoded frame -> out_picture_
};

}  // namespace ffm

#endif
