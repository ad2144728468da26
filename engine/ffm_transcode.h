// The transcode loop: every picture of the read path, scaled once more to the
// encoder's size and format and encoded.
#ifndef FFM_TRANSCODE_H
#define FFM_TRANSCODE_H

#include <cstdint>
#include <functional>

#include "engine/ffm_input.h"
#include "engine/ffm_output.h"
#include "engine/ffm_read_path.h"

namespace ffm {

// How a loop went.
struct LoopResult {
    int64_t pictures = 0;  // pictures read and handed to the encoder
    int64_t lost = 0;      // of those, pictures whose packets could not all be written
    Status first_loss;     // the first write failure
    Status end;            // why the loop ended: end_of_input at the end, or what stopped it
    bool stopped = false;  // `go_on` ended it
    // Seconds from the first picture read to the end of the last, as the
    // input tells them (its packets' times and durations); 0 when no picture
    // was read.
    double source_duration = 0;
};

// Reads every picture of `in` through `path` with the settings `s` and
// encodes it into `out`. `go_on` runs once per picture, after it was read and
// before it is converted; false ends the loop there (that picture is not
// encoded). Each picture's read has a budget of its own. Without an open
// input or output, or a picture for the settings, it ends at once.
//
// Each picture keeps its time: its timestamp counted from the first
// picture's, on the encoder's clock (Output::send_at). At the end of the
// input the last picture lasts until the end of the video as its packets
// tell it, else as the stream's duration does, else one tick.
LoopResult run_transcode(Input &in, ReadPath &path, const OutputSettings &s, Output &out,
                         const std::function<bool()> &go_on);

// The sample aspect ratio of pictures made from the first video stream of
// `in` turned by rotation mode `mode` and scaled to w x h, so that they show
// in the stream's shape: a quarter turn swaps the shape's sides. {0, 1} when
// the stream does not tell its own.
AVRational picture_aspect(const AVFormatContext *in, const AVStream *st, int32_t mode, int w,
                          int h);

// The next picture of the read path: read, scaled and turned. Prepares the
// pictures first, so that nothing is read when none can be made.
Status read_picture(Input &in, ReadPath &path, const OutputSettings &s, Picture *out);

}  // namespace ffm

#endif
