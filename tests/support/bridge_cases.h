// The command lines the bridge builds for the command-line sibling: one table
// of sizes, rotations and media facts with the arguments each must give,
// checked on the builder itself (tests/bridge/test_args.cpp) and through the
// export against a double of the sibling (tests/bridge/test_exports.cpp).
#ifndef FFM_TEST_BRIDGE_CASES_H
#define FFM_TEST_BRIDGE_CASES_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace bridge_cases {

using Args = std::vector<std::string>;

const char kIn[] = "/media/in clip.avi";
const char kOut[] = "/media/out.mpg";

// The twenty arguments every command line starts with.
inline Args fixed_args(const std::string &in = kIn) {
    return {"ffmpeg.exe", "-y",   "-v",    "10",        "-i",      in,        "-vcodec",
            "mpeg2video", "-top", "1",     "-filter:v", "yadif",   "-qscale", "4",
            "-qmin",      "1",    "-qmax", "51",        "-acodec", "libfaac"};
}

inline Args with_tail(const Args &tail, const std::string &in = kIn) {
    Args a = fixed_args(in);
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
}

// What the sibling's media query reports; the defaults are the double's and
// call for no correction.
struct Facts {
    int32_t info_result = 0;  // not 0: the query fails and nothing else counts
    int32_t has_video = 1, has_audio = 1, sample_rate = 48000;
    float frame_rate = 25.0f;
};

// The facts as the double's configuration (double.cfg).
inline std::string double_cfg(const Facts &f) {
    char b[160];
    std::snprintf(b, sizeof b,
                  "info_result %d\nhas_video %d\nhas_audio %d\nsample_rate %d\nframe_rate %.9g\n",
                  f.info_result, f.has_video, f.has_audio, f.sample_rate, f.frame_rate);
    return b;
}

struct Case {
    const char *name;
    int32_t w, h, rotate;
    Args tail;                                  // after the twenty fixed arguments
    std::optional<Facts> facts = std::nullopt;  // none: no media query result at all
};

// Test names carry the case; messages print only the name.
inline void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

inline const std::vector<Case> &all() {
    static const std::vector<Case> cases = {
        // Sizes and rotations: the worked values, the clamp edge (1920 / 1921)
        // and the height edge (1080 / 1081).
        {"w1920h1080_mode0", 1920, 1080, 0, {"-s", "1920x1072", kOut}},
        {"w3840h2160_mode0_clamped_to_h1080", 3840, 2160, 0, {"-s", "1920x1072", kOut}},
        {"w1920h1200_mode0", 1920, 1200, 0, {"-s", "1728x1072", kOut}},
        {"w1920h1200_mode3", 1920, 1200, 3, {"-vf", "transpose=1", "-s", "1072x1728", kOut}},
        {"w1280h720_mode1", 1280, 720, 1, {"-vf", "transpose=2", "-s", "720x1280", kOut}},
        {"w854h480_mode2", 854, 480, 2, {"-vf", "vflip,hflip", "-s", "848x480", kOut}},
        // 1920 is not clamped; 1921 is: 1008 x 1920 / 1921 = 1007, cleared 992.
        {"w1920_not_clamped", 1920, 1008, 0, {"-s", "1920x1008", kOut}},
        {"w1921_clamped", 1921, 1008, 0, {"-s", "1920x992", kOut}},
        {"w1921_clamped_mode1", 1921, 1008, 1, {"-vf", "transpose=2", "-s", "992x1920", kOut}},
        // 1081 x 1920 / 1921 = 1080, cleared 1072: the first column.
        {"w1921h1081_clamped_mode1",
         1921,
         1081,
         1,
         {"-vf", "transpose=2", "-s", "1072x1920", kOut}},
        // H exactly 1080 takes the first column; 1081 the second:
        // 1920 x 1080 / 1081 = 1918, cleared 1904.
        {"h1080_first_column", 1600, 1080, 0, {"-s", "1600x1072", kOut}},
        {"h1081_second_column", 1920, 1081, 0, {"-s", "1904x1072", kOut}},
        {"h1081_second_column_mode3",
         1920,
         1081,
         3,
         {"-vf", "transpose=1", "-s", "1072x1904", kOut}},
        // Clamp first, then the height test on the clamped height:
        // 4000 x 3000 -> 1920 x 1440 -> 1440 x 1072.
        {"clamp_then_height", 4000, 3000, 2, {"-vf", "vflip,hflip", "-s", "1440x1072", kOut}},
        {"odd_small_size", 17, 31, 0, {"-s", "16x16", kOut}},
        // Other modes, negative ones included (compared as unsigned), add
        // neither filter nor size.
        {"mode4", 1920, 1080, 4, {kOut}},
        {"mode_minus1", 1920, 1080, -1, {kOut}},
        {"mode_int_min", 1920, 1080, INT32_MIN, {kOut}},
        // The media-based corrections: a sample rate below 32000 where there
        // is audio, a frame rate below 23 that is a number.
        {"rates_fine", 1280, 720, 0, {"-s", "1280x720", kOut}, Facts{}},
        {"sample_rate_32000", 1280, 720, 0, {"-s", "1280x720", kOut}, Facts{0, 1, 1, 32000}},
        {"sample_rate_31999",
         1280,
         720,
         0,
         {"-ar", "48000", "-s", "1280x720", kOut},
         Facts{0, 1, 1, 31999}},
        {"sample_rate_negative_is_below",
         1280,
         720,
         0,
         {"-ar", "48000", "-s", "1280x720", kOut},
         Facts{0, 1, 1, -1}},
        {"low_rate_without_audio", 1280, 720, 0, {"-s", "1280x720", kOut}, Facts{0, 1, 0, 8000}},
        {"frame_rate_23", 1280, 720, 0, {"-s", "1280x720", kOut}, Facts{0, 1, 1, 48000, 23.0f}},
        {"frame_rate_22_9",
         1280,
         720,
         0,
         {"-r", "25", "-s", "1280x720", kOut},
         Facts{0, 1, 1, 48000, 22.9f}},
        {"frame_rate_just_below_23",
         1280,
         720,
         0,
         {"-r", "25", "-s", "1280x720", kOut},
         Facts{0, 1, 1, 48000, std::nextafter(23.0f, 0.0f)}},
        {"frame_rate_0",
         1280,
         720,
         0,
         {"-r", "25", "-s", "1280x720", kOut},
         Facts{0, 1, 1, 48000, 0}},
        {"frame_rate_nan",
         1280,
         720,
         0,
         {"-s", "1280x720", kOut},
         Facts{0, 1, 1, 48000, std::nanf("")}},
        {"both_low",
         1280,
         720,
         0,
         {"-ar", "48000", "-r", "25", "-s", "1280x720", kOut},
         Facts{0, 1, 1, 22050, 15.0f}},
        // The corrections come before the rotation's and size's arguments,
        // and stay where those are left out.
        {"longest_29",
         1920,
         1200,
         3,
         {"-ar", "48000", "-r", "25", "-vf", "transpose=1", "-s", "1072x1728", kOut},
         Facts{0, 1, 1, 22050, 15.0f}},
        {"mode4_low_sample_rate", 1920, 1080, 4, {"-ar", "48000", kOut}, Facts{0, 1, 1, 8000}},
        {"mode_minus1_low_frame_rate",
         1920,
         1080,
         -1,
         {"-r", "25", kOut},
         Facts{0, 1, 1, 48000, 10.0f}},
        // A failed query: no media-based arguments, whatever it left behind.
        {"info_fails", 640, 480, 0, {"-s", "640x480", kOut}, Facts{1, 0, 1, 8000, 5.0f}},
        {"info_fails_negative", 640, 480, 0, {"-s", "640x480", kOut}, Facts{-1, 0, 1, 8000}},
    };
    return cases;
}

// The cases without a media query result, and those with one.
inline std::vector<Case> sizes_and_rotations() {
    std::vector<Case> out;
    for (const Case &c : all())
        if (!c.facts) out.push_back(c);
    return out;
}
inline std::vector<Case> media_corrections() {
    std::vector<Case> out;
    for (const Case &c : all())
        if (c.facts) out.push_back(c);
    return out;
}

inline std::string test_name(const ::testing::TestParamInfo<Case> &i) { return i.param.name; }

}  // namespace bridge_cases

#endif
