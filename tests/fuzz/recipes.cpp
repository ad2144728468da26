/*
 * Builds the fuzzing inputs in one of three ways: encoding a tiny test clip with chosen options,
 * overwriting fields in the bytes of such a clip, or writing a short literal byte string. The
 * patching recipes call the clip recipes or media::make first, look up a box by its type and
 * change numbers in place, so the file keeps its length and only its claims change.
 */
#include "tests/fuzz/recipes.h"

#include "tests/support/crafted.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

namespace recipes {
namespace {

// Half a second at 10 fps gives five pictures; bitexact keeps version-dependent text out of the
// file.
const char kClip[] = "-f lavfi -i testsrc2=size=64x48:rate=10:duration=0.5 -fflags +bitexact";

}  // namespace

std::string h264_mp4() {
    // B-frames make the muxer write a ctts table, and a key frame interval of 4 leaves some of the
    // five pictures without a key frame, which calls for an stss table.
    return media::make("fuzz-base-h264-bf.mp4",
                       std::string(kClip) + " -c:v libx264 -preset ultrafast -g 4 -bf 2");
}
std::string mjpeg_mov() {
    return media::make("fuzz-base-mjpeg.mov",
                       std::string(kClip) + " -c:v mjpeg -q:v 10 -frames:v 3");
}

std::string table_count_mp4(const char *box, uint32_t count) {
    std::string b = files::read_bytes(h264_mp4());
    crafted::put_be32(b, crafted::box_payload(b, box) + 4, count);  // after version and flags
    return files::fixture(std::string("fuzz-count-") + box + ".mp4", b);
}

std::string declared_size_no_samples(const std::string &base, uint16_t w, uint16_t h) {
    std::string b = files::read_bytes(base);
    // The first entry starts after version, flags and the entry count; its
    // width and height follow 32 bytes into it.
    const size_t entry = crafted::box_payload(b, "stsd") + 8;
    // An entry opens with 16 bytes common to all sample entries (size, type, reserved, data
    // reference index) and 16 more before the picture size, so width sits at 32 and height, two
    // bytes later, at 34.
    crafted::put_be16(b, entry + 32, w);
    crafted::put_be16(b, entry + 34, h);
    const size_t stsz = crafted::box_payload(b, "stsz");
    crafted::put_be32(b, stsz + 4, 0);  // one sample size for all: none
    crafted::put_be32(b, stsz + 8, 0);  // sample count
    // The base path must contain a dot, or substr throws. The fixture's name carries size and
    // extension but not the base, so two bases of one extension need different sizes.
    const std::string ext = base.substr(base.rfind('.'));
    return files::fixture("fuzz-declared-" + std::to_string(w) + "x" + std::to_string(h) + ext, b);
}

std::string gif_declared_size() {
    static const unsigned char bytes[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x3f, 0x1f, 0x43, 0x43, 0xb6, 0x75, 0x00,
        0x00, 0x35, 0x00, 0x00, 0x00, 0x01, 0xb5, 0x8f, 0xff, 0xf3, 0x41, 0x80, 0x00,
        0x00, 0x01, 0xb6, 0x75, 0x00, 0x00, 0x35, 0x00, 0x00, 0x00, 0x01, 0xb5, 0x8f,
        0xff, 0xf3, 0x41, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x24, 0x24};
    return files::fixture("fuzz-declared-size.gif",
                          std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

std::string mpeg2_declared_size() {
    static const unsigned char bytes[] = {0x00, 0x00, 0x01, 0xb3, 0x00, 0x00, 0x01,
                                          0xb5, 0x14, 0xff, 0xff, 0x00, 0x00, 0x00,
                                          0x01, 0x00, 0x00, 0x01, 0x01, 0x00};
    return files::fixture("fuzz-declared-size.m2v",
                          std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

std::string vqf_metadata_chunk() {
    // The explicit length of 24 keeps the embedded zero bytes; without it the string would end at
    // the first one.
    return files::fixture("fuzz-vqf-chunk.vqf",
                          std::string("TWIN97012000\x24\0\0\0NAME\x24\0\0\0", 24));
}
std::string vqf_magic_only() { return files::fixture("fuzz-vqf-magic.vqf", "TWIN"); }

std::string matrix_65_mpg() {
    return media::make("fuzz-matrix-65.mpg",
                       std::string(kClip) +
                           " -c:v mpeg2video -q:v 10 -bsf:v mpeg2_metadata=matrix_coefficients=65");
}

std::string avi_declaring(const char *what) {
    const std::string src = media::make("fuzz-base.avi", crafted::kSmallAviArgs);
    return files::made(
        std::string("fuzz-avi-declaring-") + what + ".avi", [&](const std::string &p) {
            files::write_file(p, crafted::avi_declaring(files::read_bytes(src), what));
        });
}

}  // namespace recipes
