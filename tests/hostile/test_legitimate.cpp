// Legitimate footage beside the hostile inputs: each case runs one call in a
// child process, which must open the footage (its probe and its first
// picture) within what a 32-bit host holds. The figures of every case are
// printed; the 32-bit build runs the same table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/hostile/legitimate.h"
#include "tests/hostile/table.h"

namespace {

using table::Case;

// What a 32-bit host gives one call at most: its 2 GiB of address space hold
// the host itself too. The calls' address space is checked against it where
// it can be measured (not with AddressSanitizer's shadow memory).
constexpr long long kAddressSpaceMiB = 1536;

void within_address_space(const child::Outcome &o, const std::string &) {
    const long long space = o["address_space_mib"];
    if (space >= 0) {
        EXPECT_LT(space, kAddressSpaceMiB) << "address space grown, MiB";
    }
}

// ---- Inputs by name ----------------------------------------------------------

std::string day_60fps() { return legit::long_recording(24, 60, false); }
std::string day_60fps_faststart() { return legit::long_recording(24, 60, true); }
std::string hours16_30fps() { return legit::long_recording(16, 30, false); }
std::string day_30fps_faststart() { return legit::long_recording(24, 30, true); }
std::string day_25fps() { return legit::long_recording(24, 25, false); }
std::string fragments_2h_2s() { return legit::fragmented(2, 2, false); }
std::string fragments_2h_2s_sidx() { return legit::fragmented(2, 2, true); }
std::string fragments_1h_1s() { return legit::fragmented(1, 1, false); }
std::string fragments_1h_1s_sidx() { return legit::fragmented(1, 1, true); }
std::string prores4444() { return legit::intra_uhd("prores4444"); }
std::string png16() { return legit::intra_uhd("png16"); }
std::string ffv1_rgb48() { return legit::intra_uhd("ffv1"); }
std::string jpeg2000() { return legit::intra_uhd("jpeg2000"); }
std::string hevc_cinema_8k() { return legit::hevc(8192, 4320); }
std::string hevc_360_8k() { return legit::hevc(8192, 4096); }
std::string attachments_115mb() { return legit::mkv_with_attachments(115); }
std::string h264_uhd_10bit_refs4() { return legit::h264_uhd_10bit(4); }
std::string h264_uhd_10bit_refs5() { return legit::h264_uhd_10bit(5); }
std::string video_70s_after_audio() { return legit::ts_video_after_audio(70); }
std::string video_9min_after_audio() { return legit::ts_video_after_audio(9 * 60 + 30); }
std::string multiplex_gop4() { return legit::ts_multiplex_cut_mid_gop(4); }

// ---- The table -------------------------------------------------------------------

struct Footage {
    const char *name;
    std::string (*input)();
    int width, height;
    double ceiling_mib;
};

const Footage kFootage[] = {
    // A day's recording at 60 fps with its audio: 9.2 million samples.
    {"Day60fps", day_60fps, 16, 16, 1024},
    {"Day60fpsFaststart", day_60fps_faststart, 16, 16, 1024},
    {"Hours16At30fps", hours16_30fps, 16, 16, 1024},
    {"Day30fpsFaststart", day_30fps_faststart, 16, 16, 1024},
    {"Day25fps", day_25fps, 16, 16, 1024},
    // 3,600 fragments, without and with a segment index.
    {"Fragments2hOf2s", fragments_2h_2s, 48, 32, 1024},
    {"Fragments2hOf2sIndexed", fragments_2h_2s_sidx, 48, 32, 1024},
    {"Fragments1hOf1s", fragments_1h_1s, 48, 32, 1024},
    {"Fragments1hOf1sIndexed", fragments_1h_1s_sidx, 48, 32, 1024},
    // 8K and cinema sizes.
    {"H264Uhd10bitRefs4", h264_uhd_10bit_refs4, 7680, 4320, 1024},
    // The most its level allows: five references and the current picture.
    {"H264Uhd10bitRefs5", h264_uhd_10bit_refs5, 7680, 4320, 1024},
    {"ProRes4444Uhd", prores4444, 7680, 4320, 1024},
    {"Png16bitUhd", png16, 7680, 4320, 1024},
    {"Ffv1Rgb48Uhd", ffv1_rgb48, 7680, 4320, 1024},
    {"Jpeg2000Rgb48Uhd", jpeg2000, 7680, 4320, 1024},
    {"HevcCinema8k", hevc_cinema_8k, 8192, 4320, 1024},
    {"Hevc360Degrees8k", hevc_360_8k, 8192, 4096, 1024},
    {"R210OnePictureUhd", legit::r210_uhd, 7680, 4320, 1024},
    // Matroska with 115 MB of fonts before its first cluster.
    {"MkvAttachments115MB", attachments_115mb, 320, 240, 1024},
    // Video late behind audio, and a busy multiplex cut in mid-GOP.
    {"TsVideo70sAfterAudio", video_70s_after_audio, legit::kLateWidth, legit::kLateHeight, 1024},
    {"TsVideo9Min30sAfterAudio", video_9min_after_audio, legit::kLateWidth, legit::kLateHeight,
     1024},
    {"TsMultiplexCutMidGop", multiplex_gop4, legit::kMultiplexWidth, legit::kMultiplexHeight, 1024},
};

// Every footage opens for its clip information and for its first picture.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (const Footage &f : kFootage) {
        for (const bool picture : {false, true}) {
            Case c;
            c.name = std::string(f.name) + (picture ? "Grab" : "Probe");
            c.input = f.input;
            c.args = picture ? table::grab() : table::probe();
            c.expect = {{"result", 1}, {"width", f.width}, {"height", f.height}};
            c.check = within_address_space;
            c.ceiling_mib = f.ceiling_mib;
            c.ceiling_seconds = 0;
            out.push_back(c);
        }
    }
    return out;
}

class Legitimate : public ::testing::TestWithParam<Case> {};

TEST_P(Legitimate, OpensWithinWhatA32BitHostHolds) { table::run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Footage, Legitimate, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return info.param.name;
                         });

// ---- Just past the budgets -----------------------------------------------------

std::string hours25_60fps() { return legit::long_recording(25, 60, false); }
std::string attachments_140mb() { return legit::mkv_with_attachments(140); }
std::string video_10min30s_after_audio() { return legit::ts_video_after_audio(10 * 60 + 30); }
std::string multiplex_gop5() { return legit::ts_multiplex_cut_mid_gop(5); }
std::string h264_uhd_10bit_refs6() { return legit::h264_uhd_10bit(6); }

// The same footage just past each bound the table above reaches: refused,
// where the budget allows it before the expensive work.
std::vector<Case> past_cases() {
    const std::vector<table::Expect> refused = {{"result", 0}};
    return {
        // 9.6 M samples, refused by the header walk before the demuxer opens.
        {"Hours25At60fpsProbe", hours25_60fps, table::probe(), refused, nullptr, 128, 0},
        {"Hours25At60fpsGrab", hours25_60fps, table::grab(), refused, nullptr, 128, 0},
        // 140 MB of attachments, refused before they are read.
        {"MkvAttachments140MBProbe", attachments_140mb, table::probe(), refused, nullptr, 64, 0},
        // The video starts after the further analysis's ten minutes.
        {"TsVideo10Min30sAfterAudioProbe", video_10min30s_after_audio, table::probe(), refused,
         nullptr, 128, 0},
        // The first keyframe comes after the further analysis's 48 MiB.
        {"TsMultiplexGop5sProbe", multiplex_gop5, table::probe(), refused, nullptr, 256, 0},
        {"TsMultiplexGop5sGrab", multiplex_gop5, table::grab(), refused, nullptr, 256, 0},
        // Six references at 8K, more than the level allows: the clip
        // information is there, the picture is refused before it is decoded.
        {"H264Uhd10bitRefs6Probe",
         h264_uhd_10bit_refs6,
         table::probe(),
         {{"result", 1}, {"width", 7680}, {"height", 4320}},
         nullptr,
         1024,
         0},
        {"H264Uhd10bitRefs6Grab", h264_uhd_10bit_refs6, table::grab(), refused, nullptr, 1024, 0},
    };
}

class PastTheBudgets : public ::testing::TestWithParam<Case> {};

TEST_P(PastTheBudgets, IsRefusedWithinMemory) { table::run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Footage, PastTheBudgets, ::testing::ValuesIn(past_cases()),
                         [](const ::testing::TestParamInfo<Case> &info) {
                             return info.param.name;
                         });

}  // namespace
