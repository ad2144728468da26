// Pieces of `ffm convert` that do not drive the library: the encoder's pixel
// format, what the input holds that the output will not, and its timing.
#ifndef FFM_CONVERT_H
#define FFM_CONVERT_H

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

namespace ffm::cli {

// The interface number of the pixel format the encoder FFmpeg picks for the
// output name takes, in order of preference; yuv420p when it takes anything
// (or when there is no encoder: the library then says why).
int32_t encoder_pixfmt(const std::string &out);

// The FFmpeg pixel format of an interface number from encoder_pixfmt.
AVPixelFormat ffmpeg_pixfmt(int32_t number);

// True for the interface formats the library turns as a whole (BGRA, RGBA,
// YUV 4:4:4): the picture read is then already the encoder's.
bool turns_whole(int32_t number);

// What the first video stream of the input says about its pictures.
struct InputTiming {
    AVRational base_rate{0, 1};     // r_frame_rate
    AVRational average_rate{0, 1};  // avg_frame_rate
    double duration = 0;            // seconds of video, 0 when unknown
    int64_t pictures = 0;           // expected, 0 when unknown
};
InputTiming input_timing(const AVFormatContext *in);

// Prints a warning for every stream the output leaves out (audio, subtitles,
// further video streams).
void warn_left_out(const AVFormatContext *in);

// Prints a warning when the whole-number output rate `fps` cannot keep the
// input's timing (a fractional or a variable rate); true when it did.
bool warn_rate(const InputTiming &t, int fps);

// Prints a warning when `pictures` at `fps` last noticeably longer or
// shorter than the input.
void warn_duration(const InputTiming &t, int64_t pictures, int fps);

}  // namespace ffm::cli

#endif
