// How far the open analyses a file's streams: video that the default analysis
// leaves without a size or pixel format is analysed further, and a clip whose
// video stays unknown has no usable video. Through the probe and the grab, as
// a caller sees them.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>

#include "tests/decode/decode_media.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using decode_test::new_obj;
using decode_test::oracle;
using decode_test::pictures_close;
using decode_test::scale_to;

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

struct Grabbed {
    int32_t ok = -7;
    uint8_t *pixels = nullptr;
    int32_t width = -7, height = -7;
    decode_test::Obj obj;  // owns the pixels
};

Grabbed grab(const std::string &path) {
    Grabbed g;
    g.obj = new_obj();
    testing::internal::CaptureStdout();
    g.ok =
        FFM_GetBufferFromFile(g.obj.get(), path.c_str(), &g.pixels, -1, -1, &g.width, &g.height, 0);
    testing::internal::GetCapturedStdout();
    return g;
}

size_t bgra_bytes(const Grabbed &g) { return static_cast<size_t>(g.width) * g.height * 4; }

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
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
                           decode_test::source(160, 120, 1.0) + "-map 0:a -map 1:v " + video_args);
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

    const Grabbed g = grab(path);
    ASSERT_EQ(g.ok, 1);
    EXPECT_EQ(g.width, 160);
    EXPECT_EQ(g.height, 120);
    EXPECT_TRUE(
        pictures_close(g.pixels, bgra_bytes(g), oracle(path, scale_to(160, 120, "bgra"), "bgra")));
}

// Replaces the first `from` in `bytes` by `to` (same length).
std::string patched(std::string bytes, const std::string &from, const std::string &to) {
    const auto at = bytes.find(from);
    if (at == std::string::npos) throw std::runtime_error("pattern not found");
    return bytes.replace(at, from.size(), to);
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
    const std::string path = media::dir() + "/late_video_declared_16000.mkv";
    // PixelWidth (0xB0) and PixelHeight (0xBA), two-byte values.
    media::write_file(path,
                      patched(read_file(real), std::string("\xB0\x82\x01\x00\xBA\x82\x01\x00", 8),
                              std::string("\xB0\x82\x3E\x80\xBA\x82\x3E\x80", 8)));
    ASSERT_EQ(tool_video(path), "16000x16000xunknown");

    const Probed p = probe(path);
    ASSERT_EQ(p.ok, 1);
    EXPECT_EQ(p.info.video_width, 256);
    EXPECT_EQ(p.info.video_height, 256);
    const Grabbed g = grab(path);
    ASSERT_EQ(g.ok, 1);
    EXPECT_EQ(g.width, 256);
    EXPECT_EQ(g.height, 256);
    EXPECT_TRUE(
        pictures_close(g.pixels, bgra_bytes(g), oracle(real, scale_to(256, 256, "bgra"), "bgra")));
}

// ---- Video that stays unknown ---------------------------------------------

// 8 MiB of xorshift bytes: deterministic noise.
std::string noise(uint64_t seed) {
    std::string out(8 << 20, '\0');
    uint64_t s = seed * 0x9E3779B97F4A7C15ull + 1;
    for (size_t i = 0; i < out.size(); i += 8) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        std::memcpy(&out[i], &s, 8);
    }
    return out;
}

uint32_t crc32(const std::string &bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

std::string be32(uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return std::string(b, 4);
}

std::string png_chunk(const std::string &type, const std::string &data) {
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc32(type + data));
}

// A PNG whose header declares `w` x `h` grey pixels, with a token of data.
std::string declared_png(uint32_t w, uint32_t h) {
    const std::string ihdr = be32(w) + be32(h) + std::string("\x08\x00\x00\x00\x00", 5);
    // zlib stream of ten zero bytes.
    const std::string idat("\x78\x9c\x63\x60\x80\x01\x00\x00\x0a\x00\x01", 11);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
           png_chunk("IEND", "");
}

TEST_F(Analysis, VideoThatStaysUnknownIsNoUsableVideo) {
    const std::string d = media::scratch_dir("unknown_video");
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
        media::write_file(path, k.bytes);
        // The tool's analysis, even a larger one, finds a video stream without a size.
        ASSERT_EQ(tool_video(path, "-probesize 32M -analyzeduration 60M"), "0x0xunknown");
        const Probed p = probe(path);
        EXPECT_EQ(p.ok, 0);
        EXPECT_EQ(p.info.video_width, 0);  // the record is left as it was
        const Grabbed g = grab(path);
        EXPECT_EQ(g.ok, 0);
        EXPECT_EQ(g.pixels, nullptr);
        EXPECT_EQ(g.width, -7);
    }
}

}  // namespace
