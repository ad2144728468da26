// Inputs found by fuzzing (fuzz/) whose sound handling is still to be built:
// each row makes its input at test time (a clip made by the ffmpeg tool and
// the byte patches of the finding), runs the call that met it in a child
// process and expects the sound result within the memory ceiling. A row is
// skipped while it names what it needs; drop the name with the fix.
// FFM_TEST_PENDING=1 in the environment runs the skipped rows as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ffm/ffm_easy.h"
#include "tests/fuzz/finding_calls.h"
#include "tests/support/media.h"

namespace {

using findings::Result;

const char kClip[] = "-f lavfi -i testsrc2=size=64x48:rate=10:duration=0.5 -fflags +bitexact";

// ---- Recipes ------------------------------------------------------------

std::string h264_mp4() {
    return media::make("fuzz-base-h264.mp4",
                       std::string(kClip) + " -c:v libx264 -preset ultrafast -g 4");
}
std::string mjpeg_mov() {
    return media::make("fuzz-base-mjpeg.mov",
                       std::string(kClip) + " -c:v mjpeg -q:v 10 -frames:v 3");
}

// An MP4 whose table `box` declares `count` entries in a 5 KB file: the
// demuxer asks for count x the entry size at once while opening.
std::string table_count_mp4(const char *box, uint32_t count) {
    std::string b = findings::read_bytes(h264_mp4());
    findings::put_be32(b, findings::find_box(b, box) + 12, count);  // after version and flags
    return findings::fixture(std::string("fuzz-count-") + box + ".mp4", b);
}

// A clip whose sample description declares w x h pixels and whose sample
// table is empty: the analysis decodes nothing, so the size stays the
// declared one and the pixel format unknown.
std::string declared_size_no_samples(const std::string &base, uint16_t w, uint16_t h) {
    std::string b = findings::read_bytes(base);
    const size_t stsd = findings::find_box(b, "stsd");
    // The first entry starts after version, flags and the entry count; its
    // width and height follow 32 bytes into it.
    findings::put_be16(b, stsd + 16 + 32, w);
    findings::put_be16(b, stsd + 16 + 34, h);
    const size_t stsz = findings::find_box(b, "stsz");
    findings::put_be32(b, stsz + 12, 0);  // one sample size for all: none
    findings::put_be32(b, stsz + 16, 0);  // sample count
    const std::string ext = base.substr(base.rfind('.'));
    return findings::fixture("fuzz-declared-" + std::to_string(w) + "x" + std::to_string(h) + ext,
                             b);
}

// 51 bytes found by the grab target: a GIF whose screen is 7999 x 17219 and
// whose colour table runs past the end of the file.
std::string gif_declared_size() {
    static const unsigned char bytes[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x3f, 0x1f, 0x43, 0x43, 0xb6, 0x75, 0x00,
        0x00, 0x35, 0x00, 0x00, 0x00, 0x01, 0xb5, 0x8f, 0xff, 0xf3, 0x41, 0x80, 0x00,
        0x00, 0x01, 0xb6, 0x75, 0x00, 0x00, 0x35, 0x00, 0x00, 0x00, 0x01, 0xb5, 0x8f,
        0xff, 0xf3, 0x41, 0x80, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x24, 0x24};
    return findings::fixture("fuzz-declared-size.gif",
                             std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

// 20 bytes found by the grab target: an MPEG-2 sequence header of size 0 x 0
// whose extension adds the high bits of 12288 x 12289 in 4:4:4. Nothing in it
// decodes, but the size is taken as the stream's.
std::string mpeg2_declared_size() {
    static const unsigned char bytes[] = {0x00, 0x00, 0x01, 0xb3, 0x00, 0x00, 0x01,
                                          0xb5, 0x14, 0xff, 0xff, 0x00, 0x00, 0x00,
                                          0x01, 0x00, 0x00, 0x01, 0x01, 0x00};
    return findings::fixture("fuzz-declared-size.m2v",
                             std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));
}

// A TwinVQ (VQF) header, audio only: FFmpeg 5.1's demuxer sizes a metadata
// buffer from the chunk's length (here 576 MiB) and leaks it when the read
// comes up short. Four bytes ("TWIN") are enough for the leak alone.
std::string vqf_metadata_chunk() {
    return findings::fixture("fuzz-vqf-chunk.vqf",
                             std::string("TWIN97012000\x24\0\0\0NAME\x24\0\0\0", 24));
}
std::string vqf_magic_only() { return findings::fixture("fuzz-vqf-magic.vqf", "TWIN"); }

// MPEG-2 video whose sequence display extension carries matrix coefficients
// 65, which FFmpeg hands on as the frame's colour space although it names no
// AVColorSpace: reading it as that enum is undefined behaviour in C++.
std::string matrix_65_mpg() {
    return media::make("fuzz-matrix-65.mpg",
                       std::string(kClip) +
                           " -c:v mpeg2video -q:v 10 -bsf:v mpeg2_metadata=matrix_coefficients=65");
}

// ---- The table ------------------------------------------------------------

struct Finding {
    const char *name;
    std::function<std::string()> make;
    std::function<Result(const std::string &)> call;
    std::vector<int32_t> sound_codes;  // the results that are sound
    int32_t width, height;             // expected size on success (0: not checked)
    const char *needs;                 // what the sound result waits for; null when built
};

auto probe = [](const std::string &p) { return findings::probe(p); };
auto grab_own_size = [](const std::string &p) { return findings::grab(p, -1, -1, 0); };

const char kTableBudget[] = "an allocation budget for the container's tables";
const char kPictureBudget[] = "a picture budget for the output and rotation pictures";
const char kKnownVideo[] =
    "analysis until the video's size and pixel format are known (no usable video otherwise)";

const char kNoVqf[] =
    "the audio-only VQF demuxer left out of those the open may choose (it leaks a buffer "
    "sized from the file)";

const Finding kFindings[] = {
    // 443,770,736 key frames: 1.77 GB.
    {"StssCountProbe",
     [] { return table_count_mp4("stss", 0x1A736770); },
     probe,
     {0, 1},
     64,
     48,
     kTableBudget},
    // 67,108,869 chunk offsets: 537 MB.
    {"StcoCountProbe",
     [] { return table_count_mp4("stco", 0x04000005); },
     probe,
     {0, 1},
     64,
     48,
     kTableBudget},
    {"DeclaredSizeMjpegMovProbe",
     [] { return declared_size_no_samples(mjpeg_mov(), 8804, 21408); },
     probe,
     {0},
     0,
     0,
     kKnownVideo},
    {"DeclaredSizeMjpegMovGrab",
     [] { return declared_size_no_samples(mjpeg_mov(), 8804, 21408); },
     grab_own_size,
     {0},
     0,
     0,
     kPictureBudget},
    {"DeclaredSizeH264Mp4Probe",
     [] { return declared_size_no_samples(h264_mp4(), 49444, 4370); },
     probe,
     {0},
     0,
     0,
     kKnownVideo},
    {"DeclaredSizeH264Mp4Grab",
     [] { return declared_size_no_samples(h264_mp4(), 49444, 4370); },
     grab_own_size,
     {0},
     0,
     0,
     kPictureBudget},
    {"DeclaredSizeGifProbe",
     gif_declared_size,
     probe,
     {0},
     0,
     0,
     "a picture budget for the open's analysis"},
    {"DeclaredSizeGifGrab", gif_declared_size, grab_own_size, {0}, 0, 0, kPictureBudget},
    {"DeclaredSizeMpeg2Probe",
     mpeg2_declared_size,
     probe,
     {0},
     0,
     0,
     "a picture budget for the open's analysis"},
    {"DeclaredSizeMpeg2Grab", mpeg2_declared_size, grab_own_size, {0}, 0, 0, kPictureBudget},
    {"VqfChunkProbe", vqf_metadata_chunk, probe, {0}, 0, 0, kNoVqf},
    {"VqfMagicProbe", vqf_magic_only, probe, {0}, 0, 0, kNoVqf},
    {"ColourSpace65Grab",
     matrix_65_mpg,
     grab_own_size,
     {1},
     64,
     48,
     "the scaler's colour set-up to read the frame's colour tags as plain integers"},
};

void PrintTo(const Finding &f, std::ostream *os) { *os << f.name; }

class PendingFinding : public ::testing::TestWithParam<Finding> {};

TEST_P(PendingFinding, SoundResultWithinBudget) {
    const Finding &f = GetParam();
    if (f.needs && !std::getenv("FFM_TEST_PENDING")) GTEST_SKIP() << "needs " << f.needs;
    const std::string path = f.make();
    Result r;
    const findings::Outcome o = findings::run([&] { return f.call(path); }, &r);
    ASSERT_TRUE(o.finished) << f.name << ": " << o.how << " after " << o.seconds << " s, peak RSS "
                            << o.peak_rss_mib << " MiB";
    const bool sound =
        std::find(f.sound_codes.begin(), f.sound_codes.end(), r.code) != f.sound_codes.end();
    EXPECT_TRUE(sound) << "result " << r.code << " (" << r.width << " x " << r.height << ")";
    if (r.code == 1 && f.width > 0) {
        EXPECT_EQ(r.width, f.width);
        EXPECT_EQ(r.height, f.height);
    }
    EXPECT_LT(o.peak_rss_mib, findings::kMemoryCeilingMiB) << "peak RSS, " << o.seconds << " s";
    EXPECT_LT(r.address_space_mib, findings::kMemoryCeilingMiB) << "address space growth (MiB)";
    EXPECT_FALSE(r.leaked) << "the call leaked (the sanitizer's report is above)";
}

INSTANTIATE_TEST_SUITE_P(Fuzz, PendingFinding, ::testing::ValuesIn(kFindings),
                         [](const ::testing::TestParamInfo<Finding> &i) { return i.param.name; });

}  // namespace
