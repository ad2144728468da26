// Inputs found by fuzzing (fuzz/) that are handled soundly now: each row makes
// its input at test time, runs the call that met it in a child process and
// expects the sound result within the memory ceiling, without a leak.
#include <gtest/gtest.h>

#include "tests/fuzz/finding_calls.h"
#include "tests/fuzz/recipes.h"
#include "tests/support/ffm_tool.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

namespace {

using findings::Finding;
using findings::kGrabOwnSize;
using findings::kProbe;
using namespace recipes;

const Finding kFindings[] = {
    // 443,770,736 key frames (stss): 1.77 GB asked for while opening.
    {"StssCountProbe",
     [] { return table_count_mp4("stss", 0x1A736770); },
     kProbe,
     {0, 1},
     64,
     48,
     nullptr},
    // 67,108,869 chunk offsets (stco): 537 MB.
    {"StcoCountProbe",
     [] { return table_count_mp4("stco", 0x04000005); },
     kProbe,
     {0, 1},
     64,
     48,
     nullptr},
    // 150,994,948 composition offsets (ctts): 1.2 GB, reallocated as it grows.
    {"CttsCountProbe",
     [] { return table_count_mp4("ctts", 0x09000004); },
     kProbe,
     {0, 1},
     64,
     48,
     nullptr},
    // Declared sizes that no decoded picture confirms: the probe reported them
    // with pixel format -1 and the grab made its pictures at that size first.
    {"DeclaredSizeMjpegMovProbe",
     [] { return declared_size_no_samples(mjpeg_mov(), 8804, 21408); },
     kProbe,
     {0},
     0,
     0,
     nullptr},
    {"DeclaredSizeMjpegMovGrab",
     [] { return declared_size_no_samples(mjpeg_mov(), 8804, 21408); },
     kGrabOwnSize,
     {0},
     0,
     0,
     nullptr},
    {"DeclaredSizeH264Mp4Probe",
     [] { return declared_size_no_samples(h264_mp4(), 49444, 4370); },
     kProbe,
     {0},
     0,
     0,
     nullptr},
    {"DeclaredSizeH264Mp4Grab",
     [] { return declared_size_no_samples(h264_mp4(), 49444, 4370); },
     kGrabOwnSize,
     {0},
     0,
     0,
     nullptr},
    {"DeclaredSizeGifProbe", gif_declared_size, kProbe, {0}, 0, 0, nullptr},
    {"DeclaredSizeGifGrab", gif_declared_size, kGrabOwnSize, {0}, 0, 0, nullptr},
    {"DeclaredSizeMpeg2Probe", mpeg2_declared_size, kProbe, {0}, 0, 0, nullptr},
    {"DeclaredSizeMpeg2Grab", mpeg2_declared_size, kGrabOwnSize, {0}, 0, 0, nullptr},
    // The VQF demuxer's header reader: 576 MiB of address space gone for good
    // per probe of a 24-byte file, and the same leak of one byte (shows in
    // sanitizer builds) for the magic alone. The demuxer is refused.
    {"VqfChunkProbe", vqf_metadata_chunk, kProbe, {0}, 0, 0, nullptr},
    {"VqfMagicProbe", vqf_magic_only, kProbe, {0}, 0, 0, nullptr},
    // AVI header chunks allocated at their declared size before they are
    // read: a stream name (1.7 GB) and set-up data cut to its list (512 MiB).
    {"AviStreamNameProbe", [] { return avi_declaring("name"); }, kProbe, {0}, 0, 0, nullptr},
    {"AviSetupDataProbe", [] { return avi_declaring("setup"); }, kProbe, {0}, 0, 0, nullptr},
    // A matrix-coefficients tag of 65, no AVColorSpace: reading it through the
    // enum type is undefined (shows in sanitizer builds).
    {"ColourSpace65Grab", matrix_65_mpg, kGrabOwnSize, {1}, 64, 48, nullptr},
};

class FixedFinding : public ::testing::TestWithParam<Finding> {};

TEST_P(FixedFinding, SoundResultWithinBudget) { findings::expect_sound(GetParam()); }

// The tool's picture at a position goes through the engine's read path, the
// colour tags read as plain numbers there too (the sanitizer build's tool
// stops at the undefined load otherwise).
TEST(FixedFindingInTheTool, ColourSpace65ThroughThumbAt) {
    const std::string out = files::scratch_dir("finding_tool") + "/at.png";
    for (const char *at : {"0.2", "50%"}) {
        SCOPED_TRACE(at);
        const tool::Run r = tool::ffm("-y thumb " + media::sh_quote(matrix_65_mpg()) + " " +
                                      media::sh_quote(out) + " --exact --at " + at);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_GT(files::size(out), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, FixedFinding, ::testing::ValuesIn(kFindings),
                         [](const ::testing::TestParamInfo<Finding> &i) { return i.param.name; });

}  // namespace
