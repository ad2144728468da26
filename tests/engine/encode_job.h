// Shared pieces of the encoder tests: fixtures, one-call transcodes and the
// ffprobe/ffmpeg oracles that judge their output.
#ifndef FFM_TEST_ENCODE_SUPPORT_H
#define FFM_TEST_ENCODE_SUPPORT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffm/ffm_api.h"
#include "tests/support/easy_obj.h"

namespace enc {

using Obj = media::EasyObj;

constexpr int kFrames = 10;  // pictures in the small source clip
constexpr int kRate = 25;

// 160x120, 10 pictures at 25 fps, lossless (ffv1), so that it is also the
// reference for quality measurements.
const std::string &source_clip();

// 640x480, 3 pictures of four coloured quadrants: red, green (top), blue,
// white (bottom). Lossless.
const std::string &quadrant_clip();

FFM_EncParam record(int32_t width, int32_t height, int32_t qscale = 3, int32_t b_frames = 0,
                    int32_t pix_fmt = FFM_PIXFMT_YUV420P);

// What one transcode is made of.
struct Job {
    std::string input;  // empty: no option 0
    std::string output;
    int32_t out_width = 160, out_height = 120;
    int32_t out_pixfmt = FFM_PIXFMT_BGRA;
    int32_t rotate = FFM_ROTATE_NONE;
    FFM_EncParam rec = record(160, 120);
    int32_t encode = 1;
    int32_t transcode = 1;
};

// Sets up an easy object for `job` (option 0 quietly, standard output kept
// clean) without running anything.
Obj prepare(const Job &job);

// prepare + FFM_easyTransCode + FFM_easyCleanup; the result of the transcode.
int32_t transcode(const Job &job);

// ---- Oracles ---------------------------------------------------------------

struct StreamFacts {
    std::string codec;
    int width = 0, height = 0;
    int frames = 0;
    double duration = 0;  // of the container, seconds
};
StreamFacts facts(const std::string &path);

// Timestamps of the decoded pictures (best effort), in seconds, in output order.
std::vector<double> picture_times(const std::string &path);

// Decode timestamps of the video packets that have one, in seconds.
std::vector<double> packet_dts(const std::string &path);
int packet_count(const std::string &path);

// Picture types of the decoded pictures ("I", "P", "B" ...).
std::vector<std::string> picture_types(const std::string &path);

// Average PSNR (dB) of `path` against `reference`, by ffmpeg's psnr filter.
double psnr(const std::string &path, const std::string &reference);

long file_size(const std::string &path);
bool file_exists(const std::string &path);

}  // namespace enc

#endif
