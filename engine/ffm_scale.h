// Scaling helpers shared by the read path and the transcode loop.
#ifndef FFM_SCALE_H
#define FFM_SCALE_H

#include <cstring>

#include "engine/ffm_owned.h"

namespace ffm {

// The scaler's vector code assumes rows with room to spare: on planes that do
// not start and step on this boundary it leaves the last pixels of each row
// unwritten and can write past the end of the buffer (YUV to 32-bit RGB on
// packed rows of odd widths, FFmpeg 5.1).
constexpr int kScalerAlign = 64;

// A frame with its own reference-counted buffer for `fmt` at w x h, packed
// (rows at width x bytes per pixel, planes back to back), with slack after
// the last row for the scaler's vector writes; zero-filled on request. Null
// when no such frame can be made.
FramePtr packed_picture(AVPixelFormat fmt, int w, int h, bool zeroed = false);

// Makes `sws` a bicubic scaler from src_w x src_h in `src_fmt` to the size
// and format of `dst`: the same context while nothing changed, a new one
// otherwise (the old one is freed). False when none can be made.
bool cache_scaler(ScalerPtr &sws, int src_w, int src_h, AVPixelFormat src_fmt, const AVFrame *dst);

// True when every plane of `pic` starts and steps on the scaler's boundary.
bool scaler_can_write(const AVFrame *pic);

// The frame the scaler writes for `dst`: `dst` itself when it can, otherwise
// the aligned frame kept in `*stand_in`, made once per size and format (and
// anew when they change). Null when no such frame can be made.
AVFrame *scaler_target(AVFrame *dst, FramePtr *stand_in);

// Scales `h` source rows for `dst` and returns where they landed: `dst`, or
// the stand-in where the scaler cannot write `dst` directly. Null when
// nothing was scaled.
AVFrame *scale_to_target(SwsContext *sws, const uint8_t *const src[], const int src_linesize[],
                         int h, AVFrame *dst, FramePtr *stand_in);

// Scales `h` source rows into `dst`, through `*stand_in` and one copy where
// the scaler cannot write `dst` directly. False when nothing was scaled.
bool scale_into(SwsContext *sws, const uint8_t *const src[], const int src_linesize[], int h,
                AVFrame *dst, FramePtr *stand_in);

// The value of one of a frame's colour tags (an FFmpeg enum) as a plain
// number. Decoders hand on whatever a stream declares, values that are no
// enumerator included, and reading those through the enum type is undefined.
template <typename Tag>
int tag_value(const Tag &tag) {
    static_assert(sizeof(Tag) == sizeof(int), "FFmpeg's colour tags are int-sized enums");
    int value;
    std::memcpy(&value, &tag, sizeof value);
    return value;
}

// Makes the scaler read YUV by the frame's own colour matrix and range, as the
// ffmpeg tool does (left at its defaults it would read HD video, BT.709, with
// the BT.601 matrix). The output matrix follows the input one, so YUV output
// keeps its matrix. Touches the scaler only on a change.
void follow_colour_tags(SwsContext *sws, const AVFrame *frame);

}  // namespace ffm

#endif
