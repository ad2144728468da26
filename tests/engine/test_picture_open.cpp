// White-box: the one-call grab's open, which decodes the first picture at once
// instead of running the container's stream analysis, and falls back to the
// full analysis where that picture might not tell what the analysis would. On
// every clip the grab must hand out the same bytes at the same size as the
// same steps after the full analysis.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ffm_analysis.h"
#include "engine/ffm_object.h"
#include "tests/support/clips.h"
#include "tests/support/easy_obj.h"
#include "tests/support/engine_access.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using clips::source;
using media::new_obj;

class PictureOpen : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }
};

struct Picture {
    int32_t ok = 0;
    int32_t width = 0, height = 0;
    int32_t analysis = ffm::kNotAnalysed;
    std::vector<uint8_t> bytes;
};

Picture keep(media::EasyObj &o, int32_t ok, const uint8_t *px, int32_t w, int32_t h) {
    Picture p;
    p.ok = ok;
    p.analysis = ffm::InputAccess::analysis(o->input);
    if (ok != 1) return p;
    p.width = w;
    p.height = h;
    p.bytes.assign(px, px + static_cast<size_t>(w) * h * 4);
    return p;
}

// The grab itself.
Picture grab(const std::string &path) {
    auto o = new_obj();
    uint8_t *px = nullptr;
    int32_t w = 0, h = 0;
    testing::internal::CaptureStdout();
    const int32_t ok = FFM_GetBufferFromFile(o.get(), path.c_str(), &px, -1, -1, &w, &h, 0);
    testing::internal::GetCapturedStdout();
    return keep(o, ok, px, w, h);
}

// The grab's steps on an open with the full analysis.
Picture grab_after_full_analysis(const std::string &path) {
    auto o = new_obj();
    testing::internal::CaptureStdout();
    const bool opened = media::open_input(o.get(), path) == 0;
    testing::internal::GetCapturedStdout();
    if (!opened) return keep(o, 0, nullptr, 0, 0);
    FFM_ClipInfo info;
    if (FFM_easyGetInfo(o.get(), &info) != 0) return keep(o, 0, nullptr, 0, 0);
    const int32_t size[2] = {info.video_width, info.video_height};
    FFM_easySetOpt(o.get(), FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA);
    FFM_easySetOpt(o.get(), FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(size));
    FFM_easySetOpt(o.get(), FFM_OPT_ROTATE, 0);
    uint8_t *px = nullptr;
    int32_t w = 0, h = 0, f = 0;
    const int32_t read = FFM_easyReadVideoFrame(o.get(), &px, &w, &h, &f);
    return keep(o, read == 0 ? 1 : 0, px, w, h);
}

std::string audio(double seconds) {
    return "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) +
           " ";
}

// Two clips of different sizes, one after the other in one stream (program
// and transport streams and raw elementary streams may simply be joined).
std::string size_change(const std::string &name, const std::string &codec) {
    const std::string first = media::make("part1_" + name, source(160, 120, 0.6) + codec);
    const std::string second = media::make("part2_" + name, source(320, 240, 1.0) + codec);
    const std::string path = files::media_dir() + "/" + name;
    media::run("cat " + media::sh_quote(first) + " " + media::sh_quote(second) + " > " +
               media::sh_quote(path));
    return path;
}

struct Case {
    const char *what;
    std::string path;
    int32_t analysis;  // how the grab's open analyses it
};

TEST_F(PictureOpen, SamePictureAsAfterTheFullAnalysis) {
    const auto &table = clips::decoding();
    const int32_t picture = ffm::kAnalysedForPicture, full = ffm::kAnalysedFull;
    const Case cases[] = {
        {"MPEG-4 in AVI", clips::make(table[1]), picture},
        {"MPEG-2 in a program stream", clips::make(table[2]), picture},
        {"HEVC in Matroska", clips::make(table[3]), picture},
        {"VP9 in WebM", clips::make(table[4]), picture},
        {"FFV1, odd size", clips::make(table[5]), picture},
        {"interlaced MPEG-2 with B-frames", clips::interlaced_mpeg2(), picture},
        // H.264: the analysis settles the decoder's delay over many pictures.
        {"H.264 in MP4", clips::make(table[0]), full},
        {"H.264 starting after its key frame", clips::h264_without_first_key_frame(), full},
        // Video behind several seconds of audio.
        {"late video in Matroska",
         media::make("po_late_video.mkv", audio(7) + "-itsoffset 6 " + source(90, 66, 1.0) +
                                              "-map 0:a -map 1:v -c:a pcm_s16le -c:v mpeg4"),
         picture},
        // Containers without a header: the streams appear with their packets.
        {"program stream, audio first",
         media::make("po_audio_first.mpg", audio(2) + "-itsoffset 0.5 " + source(98, 70, 1.0) +
                                               "-map 0:a -map 1:v -c:a mp2 -c:v mpeg2video "
                                               "-bf 2 -f vob"),
         picture},
        {"transport stream, audio first",
         media::make("po_audio_first.ts", audio(2) + "-itsoffset 0.5 " + source(98, 70, 1.0) +
                                              "-map 0:a -map 1:v -c:a mp2 -c:v mpeg2video"),
         picture},
        {"raw MPEG-2 video", media::make("po_raw.m2v", source(98, 70) + "-c:v mpeg2video -bf 2"),
         picture},
        {"raw MPEG-4 video", media::make("po_raw.m4v", source(84, 60) + "-c:v mpeg4 -bf 2"),
         picture},
        {"raw H.264 video", media::make("po_raw.h264", source(90, 66) + "-c:v libx264 -bf 2"),
         full},
        // A size change after the first picture.
        {"MPEG-2 growing after its first pictures, transport stream",
         size_change("po_size_change.ts", "-c:v mpeg2video"), picture},
        {"H.264 growing after its first pictures, raw",
         size_change("po_size_change.h264", "-c:v libx264 -bf 0"), full},
        // A video stream that never delivers a packet: nothing to decode, and
        // the full analysis, carried further, has the last word.
        {"video stream without packets",
         media::make("po_no_video_packets.mkv",
                     audio(1) + source(90, 66, 1.0) +
                         "-map 0:a -map 1:v -c:a pcm_s16le -c:v mpeg4 -bsf:v noise=drop=1"),
         ffm::kAnalysedFurther},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const Picture want = grab_after_full_analysis(k.path);
        const Picture got = grab(k.path);
        EXPECT_EQ(got.analysis, k.analysis);
        ASSERT_EQ(got.ok, want.ok);
        EXPECT_EQ(got.width, want.width);
        EXPECT_EQ(got.height, want.height);
        EXPECT_TRUE(got.bytes == want.bytes) << "pictures differ";
    }
}

// The picture open leaves the same reading behind it: every later frame
// follows the first as after the full analysis.
TEST_F(PictureOpen, LaterReadsFollowTheHeldPicture) {
    const std::string path = clips::make(clips::decoding()[1]);
    auto o = new_obj();
    auto ref = new_obj();
    uint8_t *px = nullptr;
    int32_t w = 0, h = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(FFM_GetBufferFromFile(o.get(), path.c_str(), &px, -1, -1, &w, &h, 0), 1);
    ASSERT_TRUE(media::configure(ref.get(), path, FFM_PIXFMT_BGRA, w, h, 0));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ffm::InputAccess::analysis(o->input), ffm::kAnalysedForPicture);
    uint8_t *rpx = nullptr;
    int32_t rw = 0, rh = 0, f = 0;
    const size_t bytes = static_cast<size_t>(w) * h * 4;
    ASSERT_EQ(FFM_easyReadVideoFrame(ref.get(), &rpx, &rw, &rh, &f), 0);
    EXPECT_EQ(std::memcmp(px, rpx, bytes), 0);
    int frames = 1;
    for (;; ++frames) {
        const int32_t a = FFM_easyReadVideoFrame(o.get(), &px, &w, &h, &f);
        const int32_t b = FFM_easyReadVideoFrame(ref.get(), &rpx, &rw, &rh, &f);
        ASSERT_EQ(a, b) << "frame " << frames;
        if (a != 0) break;
        ASSERT_EQ(std::memcmp(px, rpx, bytes), 0) << "frame " << frames;
    }
    EXPECT_EQ(frames, media::count_frames(path));
}

// Mode 0 turns nothing: the grab holds no rotated picture that it never
// fills; the turning modes have theirs.
TEST_F(PictureOpen, OnlyATurningGrabHoldsARotatedPicture) {
    const std::string path = clips::make(clips::decoding()[1]);
    for (int32_t mode = 0; mode <= 3; ++mode) {
        auto o = new_obj();
        uint8_t *px = nullptr;
        int32_t w = 0, h = 0;
        testing::internal::CaptureStdout();
        ASSERT_EQ(FFM_GetBufferFromFile(o.get(), path.c_str(), &px, -1, -1, &w, &h, mode), 1);
        testing::internal::GetCapturedStdout();
        const AVFrame *out = ffm::ReadPathAccess::out_picture(o->read);
        const AVFrame *turned = ffm::ReadPathAccess::rot_picture(o->read);
        EXPECT_EQ(turned != nullptr, mode != 0) << mode;
        EXPECT_EQ(px, mode == 0 ? out->data[0] : turned->data[0]) << mode;
    }
}

}  // namespace
