// FFM_GetBufferFromFile through the shared library, against the ffmpeg tool's
// own decode and bicubic conversion of the same first frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/clips.h"
#include "tests/support/easy_obj.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using clips::Clip;
using media::turn_filter;

class Grab : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        av_log_set_level(AV_LOG_QUIET);
        FFM_GlobalInit();
    }
};

using media::grab;
using media::Grabbed;

// ---- Agreement with the tool on every clip, size and rotation -------------

class GrabClip : public Grab, public ::testing::WithParamInterface<Clip> {};

TEST_P(GrabClip, FirstFrameMatchesToolAtEverySizeAndRotation) {
    const Clip &c = GetParam();
    const std::string path = clips::make(c);
    // The stream's own size (asked for with -1), a smaller and a larger one,
    // none of them multiples of 8.
    const clips::Size sizes[] = {{-1, -1}, {61, 45}, {130, 97}};
    for (const clips::Size s : sizes) {
        const int32_t w = s.w == -1 ? c.width : s.w;
        const int32_t h = s.h == -1 ? c.height : s.h;
        for (int32_t mode = 0; mode <= 3; ++mode) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " mode " +
                         std::to_string(mode));
            const Grabbed g = grab(path, s.w, s.h, mode);
            ASSERT_EQ(g.ok, 1);
            const bool quarter = mode == 1 || mode == 3;
            EXPECT_TRUE(media::gave(g, quarter ? h : w, quarter ? w : h,
                                    media::tool_bgra(path, w, h, turn_filter(mode))));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, GrabClip, ::testing::ValuesIn(clips::decoding()), clips::test_name);

// ---- Colour tags -----------------------------------------------------------

// HD video is tagged BT.709 and some streams full range; the tool's scale
// filter reads YUV by those tags, and so must the grab.
TEST_F(Grab, FollowsTheFramesColourMatrixAndRange) {
    struct Case {
        const char *what;
        const char *name;
        const char *args;
    };
    const Case cases[] = {
        {"H.264, BT.709, limited range", "dec_h264_bt709.mp4",
         "-c:v libx264 -preset veryfast -pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 "
         "-color_trc bt709"},
        {"VP9, BT.709, full range", "dec_vp9_bt709_full.webm",
         "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p -color_range pc "
         "-colorspace bt709"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = media::make(k.name, clips::source(80, 60) + k.args);
        // The tags change the picture: read as untagged BT.601 video it differs.
        const auto untagged = media::decode_raw(
            path, "scale=80:60:flags=bicubic:in_color_matrix=bt601:in_range=tv,format=bgra",
            "bgra");
        const auto want = media::tool_bgra(path, 80, 60);
        ASSERT_FALSE(pictures::similar(untagged.data(), untagged.size(), want.data(), want.size()));
        for (const clips::Size sz :
             {clips::Size{-1, -1}, clips::Size{53, 37}}) {  // unscaled and scaled conversions
            const int32_t w = sz.w == -1 ? 80 : sz.w, h = sz.h == -1 ? 60 : sz.h;
            const Grabbed g = grab(path, sz.w, sz.h, 0);
            EXPECT_TRUE(media::gave(g, w, h, media::tool_bgra(path, w, h)));
        }
    }
}

// ---- The wanted size and the rotation mode --------------------------------

TEST_F(Grab, SizeAndModeRules) {
    const Clip &c = clips::decoding()[0];
    const std::string path = clips::make(c);
    struct Case {
        const char *what;
        int32_t w, h, mode;
        int32_t want_w, want_h;  // reported size
        const char *turn;        // the tool's filters for the expected picture
    };
    const Case cases[] = {
        {"-1 width discards the height", -1, 240, 0, c.width, c.height, ""},
        {"-1 height discards the width", 320, -1, 0, c.width, c.height, ""},
        {"-1 with zero discards the zero", -1, 0, 0, c.width, c.height, ""},
        {"own size, quarter turn clockwise", -1, -1, 3, c.height, c.width, "transpose=clock"},
        {"wanted size, quarter turn left", 40, 30, 1, 30, 40, "transpose=cclock"},
        {"wanted size, half turn", 40, 30, 2, 40, 30, "vflip,hflip"},
        {"mode 4 is no rotation", 40, 30, 4, 40, 30, ""},
        {"negative mode is no rotation", 40, 30, -1, 40, 30, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const Grabbed g = grab(path, k.w, k.h, k.mode);
        const bool quarter = k.mode == 1 || k.mode == 3;
        const int32_t w = quarter ? k.want_h : k.want_w, h = quarter ? k.want_w : k.want_h;
        EXPECT_TRUE(media::gave(g, k.want_w, k.want_h, media::tool_bgra(path, w, h, k.turn)));
    }
}

TEST_F(Grab, ZeroOrNegativeSizeGivesNothingAndLeavesOutValues) {
    const std::string path = clips::make(clips::decoding()[0]);
    struct Case {
        int32_t w, h;
    };
    const Case cases[] = {{0, 48}, {64, 0}, {0, 0}, {-2, 48}, {64, -5}, {-3, -3}};
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h));
        const Grabbed g = grab(path, k.w, k.h, 0);
        EXPECT_EQ(g.ok, 0);
        EXPECT_EQ(g.pixels, nullptr);
        EXPECT_EQ(g.width, -7);
        EXPECT_EQ(g.height, -7);
    }
}

// ---- Files that are not plain video-first clips ---------------------------

// The first video packet of `path`, as ffprobe lists it: "codec_type,flags"
// of the first packet of each kind.
std::string first_packet(const std::string &path, const std::string &stream) {
    const std::string out = media::run("ffprobe -v error -select_streams " + stream +
                                       " -show_entries packet=codec_type,flags -of csv=p=0 " +
                                       media::sh_quote(path) + " | head -n 1");
    return out.substr(0, out.find('\n'));
}

TEST_F(Grab, AudioFirstFileGivesFirstVideoFrame) {
    // Video starts 0.2 s after the audio, so the container interleaves audio
    // packets first.
    const std::string path = media::make(
        "dec_audio_first.mkv",
        "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.6 -itsoffset 0.2 " +
            clips::source(72, 50, 1.2) + "-map 0:a -map 1:v -c:a pcm_s16le -c:v mpeg4 -q:v 3");
    ASSERT_EQ(media::run("ffprobe -v error -show_entries packet=codec_type -of csv=p=0 " +
                         media::sh_quote(path) + " | head -n 1"),
              "audio\n");
    const Grabbed g = grab(path, -1, -1, 0);
    EXPECT_TRUE(media::gave(g, 72, 50, media::tool_bgra(path, 72, 50)));
}

// Clips whose first picture takes more than the first video packet.
TEST_F(Grab, FirstFrameThatNeedsSeveralPackets) {
    const auto cases = clips::slow_start();
    // The first case really starts without a key frame: ffprobe shows a
    // letter or '_' for each packet flag, the key flag first ("K_" on 5.1, a
    // third flag on 7.1 and later).
    const std::string first = first_packet(cases[0].path, "v");
    ASSERT_EQ(first.rfind("video,_", 0), 0u) << first;
    for (const clips::SlowStart &k : cases) {
        SCOPED_TRACE(k.what);
        const Grabbed g = grab(k.path, -1, -1, 0);
        EXPECT_TRUE(media::gave(g, k.w, k.h, media::tool_bgra(k.path, k.w, k.h)));
    }
}

TEST_F(Grab, FilesWithoutAPictureGiveNothing) {
    const std::string dir = files::scratch_dir("grab_no_picture");
    files::write_file(dir + "/empty.mp4", "");
    files::write_file(dir + "/text.mp4", "not a media file at all\n");
    // Packets with parameter sets but no slice: the container knows the size,
    // no frame completes.
    const std::string no_slices =
        media::make("dec_h264_no_slices.mkv",
                    clips::source(90, 66) +
                        "-c:v libx264 -preset veryfast -bsf:v 'filter_units=remove_types=1|5'");
    struct Case {
        const char *what;
        std::string path;
        int32_t w, h;
    };
    const Case cases[] = {
        {"missing file", dir + "/missing.mp4", -1, -1},
        {"empty file", dir + "/empty.mp4", -1, -1},
        {"not media", dir + "/text.mp4", -1, -1},
        {"audio only", media::make("dec_audio_only.wav", "-f lavfi -i sine=duration=0.3"), -1, -1},
        {"no complete frame", no_slices, -1, -1},
        {"no complete frame, wanted size", no_slices, 40, 30},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const Grabbed g = grab(k.path, k.w, k.h, 0);
        EXPECT_EQ(g.ok, 0);
        EXPECT_EQ(g.pixels, nullptr);
        EXPECT_EQ(g.width, -7);
        EXPECT_EQ(g.height, -7);
    }
    // The tool decodes no frame from it either, and the size is known.
    EXPECT_EQ(media::count_frames(no_slices), 0);
    FFM_ClipInfo info;
    ASSERT_EQ(FFM_DetectionClipInfo(no_slices.c_str(), &info), 1);
    EXPECT_EQ(info.video_width, 90);
    EXPECT_EQ(info.video_height, 66);
}

TEST_F(Grab, NullArgumentsGiveNothing) {
    const std::string path = clips::make(clips::decoding()[0]);
    auto o = media::new_obj();
    uint8_t *px = nullptr;
    int32_t w = -7, h = -7;
    EXPECT_EQ(FFM_GetBufferFromFile(nullptr, path.c_str(), &px, -1, -1, &w, &h, 0), 0);
    EXPECT_EQ(FFM_GetBufferFromFile(o.get(), nullptr, &px, -1, -1, &w, &h, 0), 0);
    EXPECT_EQ(FFM_GetBufferFromFile(o.get(), path.c_str(), nullptr, -1, -1, &w, &h, 0), 0);
    EXPECT_EQ(FFM_GetBufferFromFile(o.get(), path.c_str(), &px, -1, -1, nullptr, &h, 0), 0);
    EXPECT_EQ(FFM_GetBufferFromFile(o.get(), path.c_str(), &px, -1, -1, &w, nullptr, 0), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
}

}  // namespace
