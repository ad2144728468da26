// Inputs found by fuzzing (fuzz/) whose sound handling is still to be built,
// checked as in test_findings.cpp. A row is skipped while it names what it
// needs; with the fix, drop the name and move the row there.
// FFM_TEST_PENDING=1 in the environment runs the skipped rows as well.
#include <gtest/gtest.h>

#include "tests/fuzz/finding_calls.h"
#include "tests/fuzz/recipes.h"

namespace {

using findings::Finding;
using findings::grab_own_size;
using findings::probe_call;
using namespace recipes;

const char kNoVqf[] =
    "the audio-only VQF demuxer left out of those the open may choose (FFmpeg 5.1's leaks a "
    "buffer sized from the file)";

const Finding kFindings[] = {
    // 576 MiB of address space gone for good per probe of a 24-byte file.
    {"VqfChunkProbe", vqf_metadata_chunk, probe_call, {0}, 0, 0, kNoVqf},
    // The same leak, one byte of it: shows in sanitizer builds.
    {"VqfMagicProbe", vqf_magic_only, probe_call, {0}, 0, 0, kNoVqf},
    // Undefined behaviour: shows in sanitizer builds (fuzz/ubsan.supp).
    {"ColourSpace65Grab",
     matrix_65_mpg,
     grab_own_size,
     {1},
     64,
     48,
     "the scaler's colour set-up to read the frame's colour tags as plain integers"},
};

class PendingFinding : public ::testing::TestWithParam<Finding> {};

TEST_P(PendingFinding, SoundResultWithinBudget) { findings::expect_sound(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fuzz, PendingFinding, ::testing::ValuesIn(kFindings),
                         [](const ::testing::TestParamInfo<Finding> &i) { return i.param.name; });

}  // namespace
