// Pictures as the thumb command handles them: top-down BGRA, rows packed at
// width x 4 bytes, as the library's first-frame grab hands them out. Judging
// them and writing them as image files.
#ifndef FFM_PICTURE_H
#define FFM_PICTURE_H

#include <cstdint>
#include <string>
#include <vector>

namespace ffm::cli {

struct Picture {
    std::vector<uint8_t> bgra;
    int width = 0;
    int height = 0;
};

// Standard deviation of the pictures's luma, 0 (one flat colour) to 255,
// measured on a grid of at most about 65,000 samples.
double luma_spread(const Picture &p);

// Below this spread a picture counts as almost uniform (a black or faded
// frame): a thumbnail taken there says nothing about the clip.
constexpr double kUniformSpread = 6.0;

enum class ImageFormat { png, jpeg };

// The format an output name asks for by its extension (any case): .png, or
// .jpg/.jpeg. "" or the reason the name is refused.
std::string image_format_for(const std::string &name, ImageFormat *format);

// Encodes the picture with FFmpeg's encoder for `format` (PNG as RGB without
// an alpha channel, JPEG as full-range 4:2:0) and writes it to `path`. "" or
// the reason; a half-written file is removed.
std::string write_image(const Picture &p, ImageFormat format, const std::string &path);

}  // namespace ffm::cli

#endif
