// How far the open analyses a file's streams: video that the default analysis
// leaves without a size or pixel format is analysed further, and a clip whose
// video stays unknown has no usable video. Through the probe and the grab, as
// a caller sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/clips.h"
#include "tests/support/crafted.h"
#include "tests/support/easy_obj.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

class Analysis : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        av_log_set_level(AV_LOG_QUIET);
        FFM_GlobalInit();
    }
};

struct Probed {
    int32_t ok = -7;
    FFM_ClipInfo info;
};

Probed probe(const std::string &path) {
    Probed p;
    std::memset(&p.info, 0, sizeof p.info);
    testing::internal::CaptureStdout();
    p.ok = FFM_DetectionClipInfo(path.c_str(), &p.info);
    testing::internal::GetCapturedStdout();
    return p;
}

media::Grabbed grab(const std::string &path) {
    testing::internal::CaptureStdout();
    media::Grabbed g = media::grab(path);
    testing::internal::GetCapturedStdout();
    return g;
}

// ffprobe's view of the first video stream: "WxH pix_fmt".
std::string tool_video(const std::string &path, const std::string &extra = "") {
    const std::string out = media::run("ffprobe -v quiet " + extra +
                                       " -select_streams v:0 -show_entries stream=width,height,"
                                       "pix_fmt -of csv=p=0:s=x " +
                                       media::sh_quote(path));
    return out.substr(0, out.find('\n'));
}

// ---- Video behind the default analysis ------------------------------------

// 15 s of audio before the first video packet: further than FFmpeg's default
// analysis reads (7 s in a transport stream, 5 s in Matroska).
std::string late_video(const std::string &name, const std::string &video_args) {
    return media::make(name,
                       "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=17 "
                       "-itsoffset 15 " +
                           clips::source(160, 120, 1.0) + "-map 0:a -map 1:v " + video_args);
}

TEST_F(Analysis, LateVideoInATransportStreamProbesWithItsSizeAndGrabs) {
    const std::string path = late_video("late_video.ts", "-c:a mp2 -b:a 64k -c:v mpeg2video");
    // The default analysis does not reach the video.
    ASSERT_EQ(tool_video(path), "0x0xunknown");
    const Probed p = probe(path);
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.info.video_width, 160);
    EXPECT_EQ(p.info.video_height, 120);
    EXPECT_EQ(p.info.video_pixfmt, 0);  // yuv420p
    EXPECT_STREQ(p.info.video_codec_name, "mpeg2video");
    EXPECT_EQ(p.info.audio_sample_rate, 48000);

    const media::Grabbed g = grab(path);
    EXPECT_TRUE(media::gave(g, 160, 120, media::tool_bgra(path, 160, 120)));
}

// A Matroska file whose header declares 16000 x 16000 for pictures of
// 256 x 256, the video 15 s behind its audio: only decoded pictures tell the
// real size, and they must drive the grab's picture.
TEST_F(Analysis, DeclaredSizeGivesWayToTheDecodedPictures) {
    const std::string real =
        media::make("late_video_256.mkv",
                    "-f lavfi -i sine=frequency=440:sample_rate=8000:duration=16 -itsoffset 15 "
                    "-f lavfi -i testsrc2=size=256x256:rate=5:duration=1 -map 0:a -map 1:v "
                    "-c:a pcm_u8 -c:v mpeg4 -q:v 10");
    const std::string path = files::media_dir() + "/late_video_declared_16000.mkv";
    // PixelWidth (0xB0) and PixelHeight (0xBA), two-byte values.
    std::string bytes = files::read_bytes(real);
    crafted::replace_once(bytes, std::string("\xB0\x82\x01\x00\xBA\x82\x01\x00", 8),
                          std::string("\xB0\x82\x3E\x80\xBA\x82\x3E\x80", 8));
    files::write_file(path, bytes);
    ASSERT_EQ(tool_video(path), "16000x16000xunknown");

    const Probed p = probe(path);
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.info.video_width, 256);
    EXPECT_EQ(p.info.video_height, 256);
    const media::Grabbed g = grab(path);
    EXPECT_TRUE(media::gave(g, 256, 256, media::tool_bgra(real, 256, 256)));
}

// ---- Video that stays unknown ---------------------------------------------

// 8 MiB of xorshift bytes: deterministic noise.
std::string noise(uint64_t seed) {
    return crafted::random_bytes(8 << 20, seed * 0x9E3779B97F4A7C15ull + 1);
}

// A PNG whose header declares `w` x `h` grey pixels, with a token of data:
// a zlib stream of ten zero bytes.
std::string declared_png(uint32_t w, uint32_t h) {
    return crafted::png_file(w, h, 0,
                             std::string("\x78\x9c\x63\x60\x80\x01\x00\x00\x0a\x00\x01", 11));
}

TEST_F(Analysis, VideoThatStaysUnknownIsNoUsableVideo) {
    const std::string d = files::scratch_dir("unknown_video");
    struct Case {
        const char *what;
        std::string name, bytes;
    };
    const Case cases[] = {
        // Seeds whose noise FFmpeg's analysis takes for H.264 of no size.
        {"noise named .h264, seed 3", "noise3.h264", noise(3)},
        {"noise named .h264, seed 5", "noise5.h264", noise(5)},
        // FFmpeg refuses the size as invalid and leaves the stream at 0 x 0.
        {"PNG declaring 100000 x 100000", "huge.png", declared_png(100000, 100000)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string path = d + "/" + k.name;
        files::write_file(path, k.bytes);
        // The tool's analysis, even a larger one, finds a video stream without a size.
        ASSERT_EQ(tool_video(path, "-probesize 32M -analyzeduration 60M"), "0x0xunknown");
        const Probed p = probe(path);
        EXPECT_EQ(p.ok, 0);
        EXPECT_EQ(p.info.video_width, 0);  // the record is left as it was
        const media::Grabbed g = grab(path);
        EXPECT_EQ(g.ok, 0);
        EXPECT_EQ(g.pixels, nullptr);
        EXPECT_EQ(g.width, -7);
    }
}

}  // namespace
