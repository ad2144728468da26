// The argument vector of the command-line sibling, the argument slots, the
// progress adapter and the result mapping.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bridge/ffm_bridge_internal.h"

namespace {

using ffm::bridge::ArgumentSlots;
using ffm::bridge::MediaFacts;
using ffm::bridge::TranscodeRequest;
using Args = std::vector<std::string>;

const char *const kIn = "/media/in clip.avi";
const char *const kOut = "/media/out.mpg";

// The twenty arguments every vector starts with.
Args fixed_args() {
    return {"ffmpeg.exe", "-y",   "-v",    "10",        "-i",      kIn,       "-vcodec",
            "mpeg2video", "-top", "1",     "-filter:v", "yadif",   "-qscale", "4",
            "-qmin",      "1",    "-qmax", "51",        "-acodec", "libfaac"};
}

Args with_tail(Args tail) {
    Args a = fixed_args();
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
}

Args build(int32_t w, int32_t h, int32_t rotate, const MediaFacts *facts = nullptr) {
    return ffm::bridge::transcode_args(TranscodeRequest{kIn, kOut, w, h, rotate, facts});
}

TEST(TranscodeArgs, FixedPartIsTwentyArgumentsInOrder) {
    const Args a = build(640, 480, 4);
    ASSERT_EQ(a.size(), 21u);
    EXPECT_EQ(a, with_tail({kOut}));
}

// Sizes and rotations: the worked values, the clamp edge (1920 / 1921) and the
// height edge (1080 / 1081).
struct SizeCase {
    const char *name;
    int32_t w, h, rotate;
    Args tail;  // after the fixed arguments
};

// Test names carry the case; print only the name in messages.
void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.name; }

class SizeAndRotation : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeAndRotation, GivesTheExpectedTail) {
    const SizeCase &c = GetParam();
    EXPECT_EQ(build(c.w, c.h, c.rotate), with_tail(c.tail));
}

INSTANTIATE_TEST_SUITE_P(
    Table, SizeAndRotation,
    testing::Values(
        SizeCase{"w1920h1080_mode0", 1920, 1080, 0, {"-s", "1920x1072", kOut}},
        SizeCase{"w3840h2160_mode0_clamped_to_h1080", 3840, 2160, 0, {"-s", "1920x1072", kOut}},
        SizeCase{"w1920h1200_mode0", 1920, 1200, 0, {"-s", "1728x1072", kOut}},
        SizeCase{
            "w1920h1200_mode3", 1920, 1200, 3, {"-vf", "transpose=1", "-s", "1072x1728", kOut}},
        SizeCase{"w1280h720_mode1", 1280, 720, 1, {"-vf", "transpose=2", "-s", "720x1280", kOut}},
        SizeCase{"w854h480_mode2", 854, 480, 2, {"-vf", "vflip,hflip", "-s", "848x480", kOut}},
        // 1920 is not clamped; 1921 is: 1008 x 1920 / 1921 = 1007, cleared 992.
        SizeCase{"w1920_not_clamped", 1920, 1008, 0, {"-s", "1920x1008", kOut}},
        SizeCase{"w1921_clamped", 1921, 1008, 0, {"-s", "1920x992", kOut}},
        SizeCase{
            "w1921_clamped_mode1", 1921, 1008, 1, {"-vf", "transpose=2", "-s", "992x1920", kOut}},
        // H exactly 1080 takes the first column; 1081 the second:
        // 1920 x 1080 / 1081 = 1918, cleared 1904.
        SizeCase{"h1080_first_column", 1600, 1080, 0, {"-s", "1600x1072", kOut}},
        SizeCase{"h1081_second_column", 1920, 1081, 0, {"-s", "1904x1072", kOut}},
        SizeCase{"h1081_second_column_mode3",
                 1920,
                 1081,
                 3,
                 {"-vf", "transpose=1", "-s", "1072x1904", kOut}},
        // Clamp first, then the height test on the clamped height:
        // 4000 x 3000 -> 1920 x 1440 -> 1440 x 1072.
        SizeCase{
            "clamp_then_height", 4000, 3000, 2, {"-vf", "vflip,hflip", "-s", "1440x1072", kOut}},
        SizeCase{"odd_small_size", 17, 31, 0, {"-s", "16x16", kOut}},
        // Other modes, negative ones included (compared as unsigned), add
        // neither filter nor size.
        SizeCase{"mode4", 1920, 1080, 4, {kOut}}, SizeCase{"mode_minus1", 1920, 1080, -1, {kOut}},
        SizeCase{"mode_int_min", 1920, 1080, INT32_MIN, {kOut}}),
    [](const testing::TestParamInfo<SizeCase> &i) { return std::string(i.param.name); });

// The media-based corrections.
struct FactsCase {
    const char *name;
    MediaFacts facts;
    Args extra;  // between the fixed arguments and the size arguments
};

// Test names carry the case; print only the name in messages.
void PrintTo(const FactsCase &c, std::ostream *os) { *os << c.name; }

class MediaCorrections : public testing::TestWithParam<FactsCase> {};

TEST_P(MediaCorrections, AddOnlyWhatTheRatesCallFor) {
    const FactsCase &c = GetParam();
    Args tail = c.extra;
    for (const char *a : {"-s", "1280x720", kOut}) tail.push_back(a);
    EXPECT_EQ(build(1280, 720, 0, &c.facts), with_tail(tail));
}

const float kNaN = std::nanf("");

INSTANTIATE_TEST_SUITE_P(
    Table, MediaCorrections,
    testing::Values(FactsCase{"rates_fine", {1, 1, 48000, 25.0f}, {}},
                    FactsCase{"sample_rate_32000", {1, 1, 32000, 25.0f}, {}},
                    FactsCase{"sample_rate_31999", {1, 1, 31999, 25.0f}, {"-ar", "48000"}},
                    FactsCase{"sample_rate_negative_is_below", {1, 1, -1, 25.0f}, {"-ar", "48000"}},
                    FactsCase{"low_rate_without_audio", {1, 0, 8000, 25.0f}, {}},
                    FactsCase{"frame_rate_23", {1, 1, 48000, 23.0f}, {}},
                    FactsCase{"frame_rate_22_9", {1, 1, 48000, 22.9f}, {"-r", "25"}},
                    FactsCase{"frame_rate_just_below_23",
                              {1, 1, 48000, std::nextafter(23.0f, 0.0f)},
                              {"-r", "25"}},
                    FactsCase{"frame_rate_0", {1, 1, 48000, 0.0f}, {"-r", "25"}},
                    FactsCase{"frame_rate_nan", {1, 1, 48000, kNaN}, {}},
                    FactsCase{"both_low", {1, 1, 22050, 15.0f}, {"-ar", "48000", "-r", "25"}}),
    [](const testing::TestParamInfo<FactsCase> &i) { return std::string(i.param.name); });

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
