// Hostile and damaged inputs, and the ordinary media that must keep working
// beside them: each case runs one call in a child process, which must end
// normally with the expected result, within a memory ceiling and in a few
// seconds. The figures of every case are printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostile/inputs.h"
#include "tests/hostile/table.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace {

using child::Outcome;
// A case's ceiling is 256 MiB unless it says otherwise (table.h): generous
// beside what the library needs (about 35 MiB for a small clip, 60 MiB with
// AddressSanitizer), and far below the 2 GiB a 32-bit host has in all. The 8K
// clip needs more of its own: a 127 MiB BGRA output picture and the decoder's
// 47.5 MiB pictures (about 370 MiB, 410 MiB with the sanitizer, for three
// reads).
constexpr double kUhdCeilingMiB = 448;

using table::Case;

// ---- Inputs by name --------------------------------------------------------

std::string png_16000() { return hostile::png_declaring(16000); }
std::string png_100000() { return hostile::png_declaring(100000); }
std::string h264_8192_refs16() { return hostile::h264_refs16(8192); }
std::string h264_4096_refs16() { return hostile::h264_refs16(4096); }
std::string ts_5_then_nothing() { return hostile::ts_then_nothing(5); }
std::string ts_200_then_nothing() { return hostile::ts_then_nothing(200); }
std::string avi_info() { return hostile::avi_declaring("info"); }
std::string cut_mp4() { return hostile::cut_in_half("mp4"); }
std::string cut_faststart() { return hostile::cut_in_half("mp4_faststart"); }
std::string cut_mkv() { return hostile::cut_in_half("mkv"); }
std::string flipped_faststart() { return hostile::bits_flipped("mp4_faststart"); }
std::string flipped_mkv() { return hostile::bits_flipped("mkv"); }

// ---- Checks ----------------------------------------------------------------

// A damaged clip may or may not give a picture; if it does, at its own size.
void clean_result(const Outcome &o, const std::string &) {
    const long long r = o["result"];
    EXPECT_TRUE(r == 0 || r == 1) << "result " << r;
    if (r == 1) {
        EXPECT_EQ(o["width"], hostile::kSmallWidth);
        EXPECT_EQ(o["height"], hostile::kSmallHeight);
    }
}

// The reads went no further than the input budget (96 MiB) into the stretch.
void reads_within_budget(const Outcome &o, const std::string &) {
    EXPECT_LT(o["rchar"] - o["rchar_open"], 102ll << 20) << "bytes read after the open";
}

void no_output(const Outcome &, const std::string &out) {
    EXPECT_FALSE(files::exists(out)) << "an output file was written";
}

// ---- The table -------------------------------------------------------------

std::vector<Case> cases() {
    const std::vector<std::string> probe = {"probe"};
    const std::vector<std::string> grab = {"grab", "-1", "-1", "0"};
    const std::vector<std::string> reads30 = {"read", "-1", "-1", "0", "30"};
    const int late = hostile::kLateVideoSide;
    const int tw = hostile::kLateTsWidth, th = hostile::kLateTsHeight;
    return {
        // Pictures beyond the picture budget, declared or real.
        {"PngDeclaring16000Probe", png_16000, probe, {{"result", 0}}},
        {"PngDeclaring16000Grab", png_16000, grab, {{"result", 0}}},
        {"PngDeclaring100000Probe", png_100000, probe, {{"result", 0}}},
        {"PngDeclaring100000Grab", png_100000, grab, {{"result", 0}}},
        {"PngComplete16000Probe", hostile::png_complete_huge, probe, {{"result", 0}}},
        {"PngComplete16000Grab", hostile::png_complete_huge, grab, {{"result", 0}}},
        {"H264At8192Probe", h264_8192_refs16, probe, {{"result", 0}}},
        {"H264At8192Grab", h264_8192_refs16, grab, {{"result", 0}}},
        {"H264At8192Reads", h264_8192_refs16, reads30, {{"open", 1}, {"reads", 0}}},
        // Reference pictures beyond the decoder's memory budget.
        {"H264Refs16At4096Probe",
         h264_4096_refs16,
         probe,
         {{"result", 1}, {"width", 4096}, {"height", 4096}}},
        {"H264Refs16At4096Grab", h264_4096_refs16, grab, {{"result", 0}}},
        {"H264Refs16At4096Reads", h264_4096_refs16, reads30, {{"open", 0}, {"reads", 0}}},
        // A declared size the pictures do not have, behind 15 s of audio.
        {"MkvDeclaringHugeLateVideoProbe",
         hostile::mkv_declaring_huge_late_video,
         probe,
         {{"result", 1}, {"width", late}, {"height", late}}},
        {"MkvDeclaringHugeLateVideoGrab",
         hostile::mkv_declaring_huge_late_video,
         grab,
         {{"result", 1}, {"width", late}, {"height", late}}},
        {"MkvDeclaringHugeLateVideoTurnedReads",
         hostile::mkv_declaring_huge_late_video,
         {"read", "-1", "-1", "1", "30"},
         {{"open", 0}, {"reads", 10}, {"width", late}, {"height", late}}},
        // Container tables declaring more than the file holds.
        {"Mp4Declaring80MSamplesProbe", hostile::mp4_declaring_samples, probe, {{"result", 0}}},
        {"Mp4Declaring80MSamplesGrab", hostile::mp4_declaring_samples, grab, {{"result", 0}}},
        {"Mp4FragmentDeclaring80MSamplesProbe",
         hostile::mp4_fragment_declaring_samples,
         probe,
         {{"result", 0}}},
        {"Mp4FragmentDeclaring80MSamplesGrab",
         hostile::mp4_fragment_declaring_samples,
         grab,
         {{"result", 0}}},
        // An AVI header declaring an entry that the demuxer allocates and
        // zero-fills before reading it (the findings' table has the others).
        {"AviInfoEntryDeclaring2GBProbe", avi_info, probe, {{"result", 0}}},
        {"AviInfoEntryDeclaring2GBGrab", avi_info, grab, {{"result", 0}}},
        // Video behind audio, and bytes that are no video.
        {"TsLateVideoProbe",
         hostile::ts_late_video,
         probe,
         {{"result", 1}, {"width", tw}, {"height", th}}},
        {"TsLateVideoGrab",
         hostile::ts_late_video,
         grab,
         {{"result", 1}, {"width", tw}, {"height", th}}},
        {"RandomBytesProbe", hostile::random_h264, probe, {{"result", 0}}},
        {"RandomBytesGrab", hostile::random_h264, grab, {{"result", 0}}},
        {"LongStretchInTheAnalysis", ts_5_then_nothing, probe, {{"result", 0}}},
        {"LongStretchAfterThePictures",
         ts_200_then_nothing,
         {"read", "64", "48", "0", "300"},
         {{"open", 0}, {"reads", 200}},
         reads_within_budget},
        // Damaged clips.
        {"Mp4CutInHalfProbe", cut_mp4, probe, {{"result", 0}}},
        {"Mp4CutInHalfGrab", cut_mp4, grab, {{"result", 0}}},
        {"FaststartMp4CutInHalfGrab",
         cut_faststart,
         grab,
         {{"result", 1}, {"width", hostile::kSmallWidth}, {"height", hostile::kSmallHeight}}},
        {"MkvCutInHalfGrab",
         cut_mkv,
         grab,
         {{"result", 1}, {"width", hostile::kSmallWidth}, {"height", hostile::kSmallHeight}}},
        {"FlippedMp4Probe", flipped_faststart, probe, {}, clean_result},
        {"FlippedMp4Grab", flipped_faststart, grab, {}, clean_result},
        {"FlippedMkvGrab", flipped_mkv, grab, {}, clean_result},
        // 8K UHD still works; a picture past the budget (8192 x 4352) is refused.
        {"Uhd8kProbe",
         hostile::uhd_8k,
         probe,
         {{"result", 1}, {"width", 7680}, {"height", 4320}},
         nullptr,
         kUhdCeilingMiB},
        {"Uhd8kGrab",
         hostile::uhd_8k,
         grab,
         {{"result", 1}, {"width", 7680}, {"height", 4320}},
         nullptr,
         kUhdCeilingMiB},
        {"Uhd8kReads",
         hostile::uhd_8k,
         reads30,
         {{"open", 0}, {"reads", 3}},
         nullptr,
         kUhdCeilingMiB},
        {"GrabLargerThanThePictureBudget",
         hostile::uhd_8k,
         {"grab", "8192", "4353", "0"},
         {{"result", 0}},
         nullptr,
         kUhdCeilingMiB},
        {"EncoderPictureLargerThanThePictureBudget",
         hostile::hundred_pictures,
         {"encode", "OUT", "8192", "4354"},
         {{"open", 0}, {"result", 1}},
         no_output},
        // A real long recording opens.
        {"ThreeHoursAt60fpsProbe",
         hostile::three_hours_60fps,
         probe,
         {{"result", 1}, {"width", 16}, {"height", 16}}},
        {"ThreeHoursAt60fpsGrab", hostile::three_hours_60fps, grab, {{"result", 1}}},
    };
}

class Hostile : public ::testing::TestWithParam<Case> {};

TEST_P(Hostile, EndsWithItsResultWithinMemoryAndTime) { table::run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Inputs, Hostile, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return info.param.name;
                         });

}  // namespace
