// `ffm thumb`: the image format follows the output's name, and --at takes
// the picture at a time or a share of the clip, in containers whose seeking
// differs, past almost uniform (black) pictures unless asked not to.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/support/ffm_tool.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"

namespace {

using media::sh_quote;

TEST(FfmThumb, ExtensionChoosesTheImageFormat) {
    const std::string d = files::scratch_dir("thumb_ext");
    const std::string clip = media::make(
        "at_plain.mp4",
        "-f lavfi -i testsrc2=size=96x64:rate=10:duration=5 -c:v libx264 -preset ultrafast -g 10");
    struct Case {
        const char *name;
        const char *codec, *pix_fmt;  // empty: refused
        double mean;                  // largest mean difference from the first frame
    };
    const Case cases[] = {
        {"a.png", "png", "rgb24", 0.0},
        {"b.PNG", "png", "rgb24", 0.0},
        {"c.jpg", "mjpeg", "yuvj420p", 8},
        {"d.JPEG", "mjpeg", "yuvj420p", 8},
        {"e.gif", "", "", 0},
        {"f", "", "", 0},
        {"g.png.txt", "", "", 0},
        {"h.bmp", "", "", 0},
    };
    for (const Case &c : cases) {
        const std::string out = d + "/" + c.name;
        SCOPED_TRACE(out);
        const tool::Run r = tool::ffm("thumb " + sh_quote(clip) + " " + sh_quote(out));
        if (!*c.codec) {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find("cannot tell the image format"), std::string::npos) << r.err;
            EXPECT_FALSE(files::exists(out));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const auto kv = media::probe(out, "-show_entries stream=codec_name,pix_fmt");
        EXPECT_EQ(kv.at("streams.stream.0.codec_name"), c.codec);
        EXPECT_EQ(kv.at("streams.stream.0.pix_fmt"), c.pix_fmt);
        const pictures::Difference diff = pictures::difference(media::rgb(out), media::rgb(clip));
        EXPECT_LE(diff.mean, c.mean) << "largest " << diff.max;
    }
}

// The picture with index `n` of the stream, by the ffmpeg tool's sequential
// decode (its own -ss lands on other pictures in some of these containers).
std::vector<uint8_t> picture_number(const std::string &path, int n) {
    return media::decode_raw(path, "select=eq(n\\," + std::to_string(n) + ")", "rgb24");
}

struct Container {
    const char *name;
    const char *args;   // after the source
    const char *route;  // how a position past the start is reached (--verbose says)
};
// 10 pictures a second for 5 s, key frames every second.
const Container kContainers[] = {
    {"at_plain.mp4", "-c:v libx264 -preset ultrafast -g 10", "seek"},
    {"at_mpeg4.avi", "-c:v mpeg4 -g 10", "seek"},
    {"at_vp9.mkv", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -g 10", "seek"},
    // Cut from a broadcast: timestamps start at 1000 s.
    {"at_offset.ts", "-c:v mpeg2video -g 10 -output_ts_offset 1000", "byte seek"},
    {"at_offset.mpg", "-c:v mpeg2video -g 10 -output_ts_offset 50 -f mpeg", "byte seek"},
    // No index and no timestamps of its own.
    {"at_raw.h264", "-c:v libx264 -preset ultrafast -g 10", "reading"},
};

TEST(FfmThumb, AtTakesThePictureAtTheTimeOrShare) {
    const std::string d = files::scratch_dir("thumb_at");
    struct Position {
        const char *at;
        int picture;  // the first picture at or after it
    };
    // 4.95 s and 99% lie inside the last picture (4.9 s to 5 s): the seek that
    // ends there has found it.
    const Position positions[] = {{"0", 0},     {"1.5", 15},      {"0:02.55", 26},
                                  {"4.9s", 49}, {"00:00:03", 30}, {"50%", 25},
                                  {"100%", 49}, {"4.95", 49},     {"99%", 49}};
    for (const Container &c : kContainers) {
        const std::string clip = media::make(
            c.name, std::string("-f lavfi -i testsrc2=size=96x64:rate=10:duration=5 ") + c.args);
        const bool has_duration = std::string(c.name).find(".h264") == std::string::npos;
        for (const Position &p : positions) {
            const bool percent = std::string(p.at).back() == '%';
            const std::string out = d + "/at.png";
            SCOPED_TRACE(std::string(c.name) + " --at " + p.at);
            const tool::Run r = tool::ffm("-y --verbose thumb " + sh_quote(clip) + " " +
                                          sh_quote(out) + " --exact --at " + p.at);
            if (percent && !has_duration) {
                EXPECT_EQ(r.status, 4);
                EXPECT_NE(r.err.find("duration is unknown"), std::string::npos) << r.err;
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.err;
            const pictures::Difference diff =
                pictures::difference(media::rgb(out), picture_number(clip, p.picture));
            EXPECT_LT(diff.mean, 0.5) << r.err;
            // The start needs no seek.
            char reached[80];
            std::snprintf(reached, sizeof reached, "ffm: reached %.3f s by %s\n", p.picture / 10.0,
                          p.picture == 0 ? "reading" : c.route);
            EXPECT_NE(r.err.find(reached), std::string::npos)
                << "wanted \"" << reached << "\" in:\n"
                << r.err;
        }
    }
}

TEST(FfmThumb, AtPastTheEndIsRefused) {
    const std::string clip = media::make(
        "at_plain.mp4",
        "-f lavfi -i testsrc2=size=96x64:rate=10:duration=5 -c:v libx264 -preset ultrafast -g 10");
    const std::string out = files::scratch_dir("thumb_end") + "/at.png";
    const tool::Run r = tool::ffm("thumb " + sh_quote(clip) + " " + sh_quote(out) + " --at 7");
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "ffm: '" + clip + "': no picture at 7.000 s: the video ends at 4.900 s\n");
    EXPECT_FALSE(files::exists(out));
}

TEST(FfmThumb, AlmostUniformPicturesAreSkippedUnlessExact) {
    const std::string d = files::scratch_dir("thumb_black");
    // Two seconds of black, then the pattern.
    const std::string fade = media::make(
        "at_fade.mp4",
        "-f lavfi -i color=black:s=96x64:r=10:d=2 -f lavfi -i testsrc2=s=96x64:r=10:d=3 "
        "-filter_complex '[0][1]concat=n=2:v=1' -c:v libx264 -preset ultrafast -g 10");
    const std::string dark =
        media::make("at_dark.mp4",
                    "-f lavfi -i color=0x101010:s=96x64:r=10:d=3 -c:v libx264 -preset ultrafast");
    struct Case {
        std::string clip;
        const char *flags;
        int picture;       // expected picture index
        const char *line;  // a part of what standard error says
    };
    const Case cases[] = {
        {fade, "", 0, ""},  // no --at: the library's first frame, black or not
        {fade, "--at 0.5", 20, "the picture at 0.500 s is almost uniform; took the one at 2.000 s"},
        {fade, "--at 1.5", 20, "took the one at 2.000 s"},
        {fade, "--at 1.5 --exact", 15, ""},
        {fade, "--at 2.5", 25, ""},
        {dark, "--at 1", 10, "warning: every picture for 10 s from 1.000 s is almost uniform"},
    };
    for (const Case &c : cases) {
        const std::string out = d + "/t.png";
        SCOPED_TRACE(c.clip + " " + c.flags);
        const tool::Run r =
            tool::ffm("-y thumb " + sh_quote(c.clip) + " " + sh_quote(out) + " " + c.flags);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(pictures::difference(media::rgb(out), picture_number(c.clip, c.picture)).mean,
                  0.5);
        if (*c.line)
            EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        else
            EXPECT_EQ(r.err, "");
    }
}

}  // namespace
