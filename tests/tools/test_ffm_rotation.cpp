// Display-matrix rotation, as phones record it: thumb and convert show the
// picture upright by default, as the ffmpeg tool's auto-rotation does, and
// probe reports the matrix.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/ffm_tool.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"
#include "tests/tools/json_lite.h"

namespace {

using media::sh_quote;

// A 64x36 clip whose stream carries a display matrix for `rotate` (as the
// muxer's "rotate" tag gave it); the pixels stay as recorded.
std::string tagged_clip(int rotate) {
    const std::string base = media::make(
        "rot_base.mp4",
        "-f lavfi -i testsrc2=size=64x36:rate=10:duration=1 -c:v libx264 -preset ultrafast");
    return media::make("rot_" + std::to_string(rotate) + ".mp4",
                       media::copy_with_rotation(base, rotate));
}

// The first picture (at `at`) as the ffmpeg tool shows it (auto-rotated), or
// as stored, in rgb24.
std::vector<uint8_t> shown(const std::string &path, bool autorotate, const std::string &vf = "",
                           const std::string &at = "") {
    return media::decode(path, media::Decoding{vf, "rgb24", 1, autorotate, at});
}

struct Tag {
    int rotate;         // the tag written
    int width, height;  // the picture as shown
    int probed;         // the matrix's rotation, as ffprobe reports it
};
// FFmpeg 5.1's muxer writes "rotate=90" as a quarter turn to the left.
const Tag kTags[] = {{0, 64, 36, 0}, {90, 36, 64, 90}, {180, 64, 36, -180}, {270, 36, 64, -90}};

TEST(FfmRotation, ThumbEqualsTheFfmpegToolsAutoRotatedFrame) {
    const std::string d = files::scratch_dir("rot_thumb");
    for (const Tag &t : kTags) {
        const std::string clip = tagged_clip(t.rotate), out = d + "/t.png";
        SCOPED_TRACE(clip);
        const tool::Run r = tool::ffm("-y thumb " + sh_quote(clip) + " " + sh_quote(out));
        ASSERT_EQ(r.status, 0) << r.err;
        const auto kv = media::probe(out, "-show_entries stream=width,height");
        EXPECT_EQ(kv.at("streams.stream.0.width"), std::to_string(t.width));
        EXPECT_EQ(kv.at("streams.stream.0.height"), std::to_string(t.height));
        const pictures::Difference diff = pictures::difference(media::rgb(out), shown(clip, true));
        std::printf("rotate=%d: mean difference %.3f, largest %d\n", t.rotate, diff.mean, diff.max);
        EXPECT_LE(diff.max, 3);
        EXPECT_LT(diff.mean, 0.5);
        if (t.rotate == 180) {  // the same size either way: the pixels must tell
            const pictures::Difference stored =
                pictures::difference(media::rgb(out), shown(clip, false));
            EXPECT_GT(stored.mean, 10.0);
        }
    }
}

TEST(FfmRotation, ThumbFlagsLeaveOutOrAddToTheMatrixTurn) {
    const std::string d = files::scratch_dir("rot_flags");
    const std::string clip = tagged_clip(270), out = d + "/t.png";  // shown turned right
    struct Case {
        const char *flags;
        bool autorotate;  // of the reference
        const char *vf;   // the reference's further filters
        int width, height;
        const char *at = "";  // where the reference is taken
    };
    const Case cases[] = {
        {"--no-autorotate", false, "", 64, 36},
        {"--rotate 1", true, "transpose=cclock", 64, 36},
        {"--rotate 2", true, "hflip,vflip", 36, 64},
        {"--no-autorotate --rotate 3", false, "transpose=clock", 36, 64},
        // The size of the image written, after the turn; scaled in RGB for
        // the reference, as the tool scales its BGRA picture.
        {"--size 72x128", true, "format=rgb24,scale=72:128:flags=bicubic", 72, 128},
        // The tool's own decode turns its picture the same way.
        {"--at 0.5 --exact", true, "", 36, 64, "0.5"},
        {"--at 0.5 --exact --rotate 2 --size 72x128", true,
         "hflip,vflip,format=rgb24,scale=72:128:flags=bicubic", 72, 128, "0.5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        const tool::Run r =
            tool::ffm("-y thumb " + sh_quote(clip) + " " + sh_quote(out) + " " + c.flags);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto kv = media::probe(out, "-show_entries stream=width,height");
        EXPECT_EQ(kv.at("streams.stream.0.width"), std::to_string(c.width));
        EXPECT_EQ(kv.at("streams.stream.0.height"), std::to_string(c.height));
        const pictures::Difference diff =
            pictures::difference(media::rgb(out), shown(clip, c.autorotate, c.vf, c.at));
        EXPECT_LT(diff.mean, 6.0) << "largest " << diff.max;
    }
}

TEST(FfmRotation, MatrixThatIsNoQuarterTurnIsLeftOutWithAWarning) {
    const std::string d = files::scratch_dir("rot_45");
    const std::string clip = tagged_clip(45), out = d + "/t.png";
    const tool::Run r = tool::ffm("-y thumb " + sh_quote(clip) + " " + sh_quote(out));
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("warning: the display matrix turns the picture by 45.0 degrees"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(pictures::difference(media::rgb(out), shown(clip, false)).max, 0);
}

TEST(FfmRotation, ConvertWritesUprightPictures) {
    const std::string d = files::scratch_dir("rot_convert");
    for (const Tag &t : kTags) {
        const std::string clip = tagged_clip(t.rotate);
        for (const char *name : {"out.avi", "out.mp4"}) {  // mpeg4 as 4:2:0 and libx264
            const std::string out = d + "/" + name;
            SCOPED_TRACE(clip + " -> " + out);
            const tool::Run r =
                tool::ffm("-y convert " + sh_quote(clip) + " " + sh_quote(out) + " --qscale 2");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, "wrote " + out + ": 10 pictures, " + std::to_string(t.width) + "x" +
                                 std::to_string(t.height) + "\n");
            const auto kv =
                media::probe(out, "-show_entries stream=width,height:stream_side_data=rotation");
            EXPECT_EQ(kv.at("streams.stream.0.width"), std::to_string(t.width));
            EXPECT_EQ(kv.at("streams.stream.0.height"), std::to_string(t.height));
            EXPECT_EQ(kv.count("streams.stream.0.side_data_list.side_data.0.rotation"), 0u)
                << "the pixels are upright; no matrix";
            // Lossy, small and busy: a few levels on average.
            const pictures::Difference diff =
                pictures::difference(media::rgb(out), shown(clip, true));
            EXPECT_LT(diff.mean, 8.0) << "largest " << diff.max;
            if (t.rotate == 180) {
                EXPECT_GT(pictures::difference(media::rgb(out), shown(clip, false)).mean,
                          3 * diff.mean);
            }
        }
    }
}

TEST(FfmRotation, ProbeReportsTheMatrix) {
    for (const Tag &t : kTags) {
        const std::string clip = tagged_clip(t.rotate);
        SCOPED_TRACE(clip);
        const tool::Run r = tool::ffm("probe --json " + sh_quote(clip));
        ASSERT_EQ(r.status, 0);
        const json::Value j = json::parse(r.out);
        EXPECT_EQ(j["streams"][0]["rotation"].num, t.probed);
        const auto kv = media::probe(clip, "-show_entries stream_side_data=rotation");
        const auto it = kv.find("streams.stream.0.side_data_list.side_data.0.rotation");
        EXPECT_EQ(it == kv.end() ? 0 : std::stoi(it->second), t.probed);
    }
}

}  // namespace
