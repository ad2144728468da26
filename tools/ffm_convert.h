// Pieces of `ffm convert` that do not drive the library: the encoder's pixel
// format and clock, what the input holds that the output will not, and the
// warnings on its timing.
#ifndef FFM_CONVERT_H
#define FFM_CONVERT_H

#include <cstdint>
#include <string>

#include "engine/ffm_output.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace ffm::cli {

// The interface number of the pixel format for the encoder FFmpeg picks for
// the output name: of the formats it takes (with an interface number), the
// closest to `source` (the decoded pictures' format) among those whose
// chroma subsampling divides width x height, else the closest of all;
// yuv420p when it takes any format (or when there is no encoder: the library
// then says why).
int32_t encoder_pixfmt(const std::string &out, AVPixelFormat source, int width, int height);

// True for the interface formats the library turns as a whole (BGRA, RGBA,
// YUV 4:4:4): the picture read is then already the encoder's.
bool turns_whole(int32_t number);

// The output's pictures a second for the first video stream of `in`: `fps`
// when given, else the stream's rate as FFmpeg guesses it (a fraction, such
// as 30000/1001), else its average rate, else 25; for MPEG-1 and MPEG-2
// video (the codec of `out`'s name), the standard rate nearest to it. Its
// terms fit 16 bits, as MPEG-4's time base needs.
AVRational output_rate(const AVFormatContext *in, const std::string &out, int fps);

// The clock of the output `out` for pictures at `rate` from a stream whose
// time base is `stream_tb`: as fine as that time base where the container
// keeps each picture's time (fine_tick, engine/ffm_output.h).
AVRational output_tick(const std::string &out, AVRational rate, AVRational stream_tb);

// The pictures the input should give, 0 when unknown (for the progress).
int64_t expected_pictures(const AVFormatContext *in);

// Prints a warning for every stream the output leaves out (audio, subtitles,
// further video streams).
void warn_left_out(const AVFormatContext *in);

// What a conversion did to the input's timing, as measured.
struct TimingReport {
    AVRational rate{0, 1};      // the output's pictures a second
    AVRational tick{0, 1};      // one tick of its clock
    OutputTimeline timeline;    // what was written, in its ticks
    int64_t pictures = 0;       // pictures read from the input
    double video_duration = 0;  // the input's video, from its first picture to its end
    double input_duration = 0;  // the input file's, 0 when unknown
};

// Prints a warning for each way the output's timing departs from the
// input's: pictures left out (two on one tick of the clock), pictures
// repeated (a container of constant rate), and an output that lasts more
// than one picture longer or shorter than the input's video, or noticeably
// longer or shorter than the input file.
void warn_timing(const TimingReport &t);

}  // namespace ffm::cli

#endif
