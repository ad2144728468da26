// The argument vector of the command-line sibling, the argument slots, the
// progress adapter and the result mapping.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/ffm_bridge_internal.h"
#include "tests/support/bridge_cases.h"

namespace {

using bridge_cases::Args;
using bridge_cases::kIn;
using bridge_cases::kOut;
using bridge_cases::with_tail;
using ffm::bridge::ArgumentSlots;
using ffm::bridge::MediaFacts;
using ffm::bridge::TranscodeRequest;

Args build(int32_t w, int32_t h, int32_t rotate, const MediaFacts *facts = nullptr) {
    return ffm::bridge::transcode_args(TranscodeRequest{kIn, kOut, w, h, rotate, facts});
}

TEST(TranscodeArgs, FixedPartIsTwentyArgumentsInOrder) {
    const Args a = build(640, 480, 4);
    ASSERT_EQ(a.size(), 21u);
    EXPECT_EQ(a, with_tail({kOut}));
}

// Sizes and rotations with no media facts at all.
class SizeAndRotation : public testing::TestWithParam<bridge_cases::Case> {};

TEST_P(SizeAndRotation, GivesTheExpectedTail) {
    const bridge_cases::Case &c = GetParam();
    EXPECT_EQ(build(c.w, c.h, c.rotate), with_tail(c.tail));
}

INSTANTIATE_TEST_SUITE_P(Table, SizeAndRotation,
                         testing::ValuesIn(bridge_cases::sizes_and_rotations()),
                         bridge_cases::test_name);

// The media-based corrections; a failed query gives the builder no facts.
class MediaCorrections : public testing::TestWithParam<bridge_cases::Case> {};

TEST_P(MediaCorrections, AddOnlyWhatTheRatesCallFor) {
    const bridge_cases::Case &c = GetParam();
    const bridge_cases::Facts &f = *c.facts;
    const MediaFacts facts{f.has_video, f.has_audio, f.sample_rate, f.frame_rate};
    EXPECT_EQ(build(c.w, c.h, c.rotate, f.info_result == 0 ? &facts : nullptr), with_tail(c.tail));
}

INSTANTIATE_TEST_SUITE_P(Table, MediaCorrections,
                         testing::ValuesIn(bridge_cases::media_corrections()),
                         bridge_cases::test_name);

TEST(TranscodeArgs, NoMediaFactsNoCorrections) {
    EXPECT_EQ(build(1280, 720, 0, nullptr), with_tail({"-s", "1280x720", kOut}));
}

TEST(TranscodeArgs, OtherModeOutputFollowsTheMediaArguments) {
    const MediaFacts low{1, 1, 11025, 12.5f};
    EXPECT_EQ(build(1920, 1080, 4, &low), with_tail({"-ar", "48000", "-r", "25", kOut}));
}

TEST(TranscodeArgs, LongestVectorHas29ArgumentsByteForByte) {
    const MediaFacts low{1, 1, 22050, 15.0f};
    const Args expected = {"ffmpeg.exe", "-y",          "-v",    "10",        "-i",        kIn,
                           "-vcodec",    "mpeg2video",  "-top",  "1",         "-filter:v", "yadif",
                           "-qscale",    "4",           "-qmin", "1",         "-qmax",     "51",
                           "-acodec",    "libfaac",     "-ar",   "48000",     "-r",        "25",
                           "-vf",        "transpose=1", "-s",    "1072x1728", kOut};
    const Args a = build(1920, 1200, 3, &low);
    ASSERT_EQ(a.size(), 29u);
    ASSERT_EQ(static_cast<int>(a.size()), ffm::bridge::kMaxTranscodeArgs);
    EXPECT_EQ(a, expected);
}

// ---- The slot block ---------------------------------------------------------------

TEST(ArgumentSlots, OneZeroFilledSlotOf256BytesPerArgument) {
    ArgumentSlots s;
    ASSERT_TRUE(s.add("abc"));
    ASSERT_TRUE(s.add(""));
    ASSERT_TRUE(s.add("xyz"));
    ASSERT_EQ(s.count(), 3);
    char **p = s.pointers();
    EXPECT_STREQ(p[0], "abc");
    EXPECT_STREQ(p[1], "");
    EXPECT_STREQ(p[2], "xyz");
    EXPECT_EQ(p[1] - p[0], 256);
    EXPECT_EQ(p[2] - p[0], 512);
    for (size_t k = 3; k < 256; ++k) ASSERT_EQ(p[0][k], 0) << k;
    EXPECT_EQ(p[3], nullptr);
}

TEST(ArgumentSlots, RefusesArgumentsBeyond255BytesAndBeyond64Slots) {
    ArgumentSlots s;
    EXPECT_TRUE(s.add(std::string(255, 'a')));
    EXPECT_FALSE(s.add(std::string(256, 'b')));
    EXPECT_EQ(s.count(), 1);
    EXPECT_EQ(std::strlen(s.pointers()[0]), 255u);
    for (int i = 1; i < ArgumentSlots::kSlots; ++i) ASSERT_TRUE(s.add("x")) << i;
    EXPECT_FALSE(s.add("one too many"));
    EXPECT_EQ(s.count(), 64);
}

TEST(ArgumentSlots, BuilderReportsAPathThatDoesNotFit) {
    const std::string long_out(256, 'o');
    ArgumentSlots s;
    EXPECT_FALSE(ffm::bridge::build_transcode_args(
        TranscodeRequest{kIn, long_out.c_str(), 640, 480, 0, nullptr}, s));

    ArgumentSlots ok;
    const std::string fits(255, 'o');
    ASSERT_TRUE(ffm::bridge::build_transcode_args(
        TranscodeRequest{kIn, fits.c_str(), 640, 480, 0, nullptr}, ok));
    EXPECT_EQ(ok.count(), 23);
    EXPECT_EQ(std::string(ok.pointers()[22]), fits);
}

// ---- Progress adapter and results -------------------------------------------------

struct Seen {
    int calls = 0;
    int32_t args[5] = {};
    intptr_t user = 0;
};
Seen g_seen;

int32_t FFM_CALL recording_proc(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                                intptr_t user) {
    ++g_seen.calls;
    const int32_t v[5] = {a, b, c, d, e};
    std::memcpy(g_seen.args, v, sizeof v);
    g_seen.user = user;
    return -12345;
}

TEST(RelayProgress, ReordersTheValuesAndReturnsTheCallbacksResult) {
    g_seen = Seen{};
    const intptr_t user = INTPTR_MAX - 7;  // all of a pointer-sized value arrives
    FFM_TransProgress rec{0, user, &recording_proc};
    EXPECT_EQ(prvFFM_RelayProgress(&rec, 10, 20, 30, 40), -12345);
    ASSERT_EQ(g_seen.calls, 1);
    const int32_t expected[5] = {0, 30, 40, 10, 20};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_seen.args[i], expected[i]) << i;
    EXPECT_EQ(g_seen.user, user);
}

TEST(RelayProgress, NoCallbackNoCall) {
    FFM_TransProgress rec{0, 5, nullptr};
    EXPECT_EQ(prvFFM_RelayProgress(&rec, 1, 2, 3, 4), 0);
    EXPECT_EQ(prvFFM_RelayProgress(nullptr, 1, 2, 3, 4), 0);
}

TEST(BridgeResults, OneGivesOneThreeGivesTwoAnythingElseZero) {
    const struct {
        int32_t report, result;
    } table[] = {{1, 1},  {3, 2},         {0, 0},         {2, 0},   {4, 0},  {-1, 0},
                 {-3, 0}, {INT32_MIN, 0}, {INT32_MAX, 0}, {257, 0}, {259, 0}};
    for (const auto &t : table) EXPECT_EQ(ffm::bridge::map_report(t.report), t.result) << t.report;
}

}  // namespace
