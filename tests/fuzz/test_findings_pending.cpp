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

// An MP4 whose key-frame table (stss) declares 443,770,736 entries in a 5 KB
// file: the demuxer asks for 1.77 GB at once while opening.
std::string stss_count_mp4() {
    std::string b = findings::read_bytes(media::make(
        "fuzz-base-h264.mp4", std::string(kClip) + " -c:v libx264 -preset ultrafast -g 4"));
    const size_t stss = findings::find_box(b, "stss");
    findings::put_be32(b, stss + 12, 0x1A736770);  // entry count, after version and flags
    return findings::fixture("fuzz-stss-count.mp4", b);
}

// A QuickTime MJPEG clip whose sample description declares 8804 x 21408
// pixels and whose sample table is empty: the analysis decodes nothing, so
// the size stays the declared one and the pixel format unknown.
std::string declared_size_no_samples_mov() {
    std::string b = findings::read_bytes(
        media::make("fuzz-base-mjpeg.mov", std::string(kClip) + " -c:v mjpeg -q:v 10 -frames:v 3"));
    const size_t stsd = findings::find_box(b, "stsd");
    // The first entry starts after version, flags and the entry count; its
    // width and height follow 32 bytes into it.
    findings::put_be16(b, stsd + 16 + 32, 8804);
    findings::put_be16(b, stsd + 16 + 34, 21408);
    const size_t stsz = findings::find_box(b, "stsz");
    findings::put_be32(b, stsz + 12, 0);  // one sample size for all: none
    findings::put_be32(b, stsz + 16, 0);  // sample count
    return findings::fixture("fuzz-declared-size-no-samples.mov", b);
}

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

const Finding kFindings[] = {
    {"StssCountProbe",
     stss_count_mp4,
     [](const std::string &p) { return findings::probe(p); },
     {0, 1},
     64,
     48,
     "an allocation budget for the container's tables"},
    {"DeclaredSizeNoSamplesProbe",
     declared_size_no_samples_mov,
     [](const std::string &p) { return findings::probe(p); },
     {0},
     0,
     0,
     "analysis until the video's size and pixel format are known (no usable video otherwise)"},
    {"DeclaredSizeNoSamplesGrab",
     declared_size_no_samples_mov,
     [](const std::string &p) { return findings::grab(p, -1, -1, 0); },
     {0},
     0,
     0,
     "a picture budget for the output and rotation pictures"},
    {"ColourSpace65Grab",
     matrix_65_mpg,
     [](const std::string &p) { return findings::grab(p, -1, -1, 0); },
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
    EXPECT_NE(std::find(f.sound_codes.begin(), f.sound_codes.end(), r.code), f.sound_codes.end())
        << "result " << r.code;
    if (r.code == 1 && f.width > 0) {
        EXPECT_EQ(r.width, f.width);
        EXPECT_EQ(r.height, f.height);
    }
    EXPECT_LT(o.peak_rss_mib, findings::kMemoryCeilingMiB) << o.seconds << " s";
    EXPECT_LT(r.address_space_mib, findings::kMemoryCeilingMiB) << "address space grew";
}

INSTANTIATE_TEST_SUITE_P(Fuzz, PendingFinding, ::testing::ValuesIn(kFindings),
                         [](const ::testing::TestParamInfo<Finding> &i) { return i.param.name; });

}  // namespace
