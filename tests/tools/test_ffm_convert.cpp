// `ffm convert` tells what the output leaves out and where its timing departs
// from the input's, and shows its progress as a terminal user expects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/clips.h"
#include "tests/support/ffm_tool.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"
#include "tests/support/streams.h"

namespace {

using media::sh_quote;

// Two cues that fill exactly one second, the length of the clip they are put into.
std::string subtitles_file() {
    const std::string path = files::media_dir() + "/conv_subtitles.srt";
    files::write_file(path,
                      "1\n00:00:00,000 --> 00:00:00,500\nhello\n\n"
                      "2\n00:00:00,500 --> 00:00:01,000\nagain\n");
    return path;
}

// Warnings for what the output leaves out, and for what it does to the
// input's timing: nothing to say where the pictures keep their times (a
// fractional rate, a variable one), pictures left out where two fall on one
// tick of the output's clock, pictures repeated where the container holds a
// constant rate, an input whose audio outlasts its video.
TEST(FfmConvert, SaysWhatItLeavesOutAndWhatItDoesToTheTiming) {
    const std::string d = files::scratch_dir("conv_warn");
    const std::string src = "-f lavfi -i testsrc2=size=64x48:rate=";
    struct Case {
        std::string clip;
        std::string out;  // the output's name in the scratch folder, then further arguments
        std::vector<std::string> warnings;  // parts of the lines expected, in order
    };
    const Case cases[] = {
        {media::make("conv_plain.avi", src + "25:duration=1 -c:v mpeg4"), "out.avi", {}},
        {media::make("conv_audio.mkv", src + "25:duration=1 -f lavfi -i sine=duration=1 "
                                             "-c:v mpeg4 -c:a flac -shortest"),
         "out.avi",
         {"warning: the audio (flac) is not carried: the output holds video only"}},
        {media::make("conv_subtitles.mkv", src + "25:duration=1 -f lavfi -i sine=duration=1 -i " +
                                               sh_quote(subtitles_file()) +
                                               " -map 0 -map 1 -map 2 -c:v mpeg4 -c:a flac "
                                               "-c:s srt"),
         "out.avi",
         {"the audio (flac) is not carried", "warning: 1 subtitle stream is not carried"}},
        {media::make("conv_ntsc.mp4", src + "30000/1001:duration=2 -c:v libx264 -preset ultrafast"),
         "out.mp4",
         {}},
        {media::make("conv_vfr.mp4",
                     "-f lavfi -i testsrc2=s=64x48:r=10:d=2 -f lavfi -i testsrc2=s=64x48:r=30:d=2 "
                     "-filter_complex '[0]settb=1/1000[a];[1]settb=1/1000[b];[a][b]concat=n=2:v=1' "
                     "-fps_mode passthrough -c:v libx264 -preset ultrafast"),
         "out.mkv",
         {}},
        // Audio beyond the end of the video: told once the pictures are in.
        {media::make("conv_short_video.mkv", src + "25:duration=0.5 -f lavfi -i sine=duration=1 "
                                                   "-c:v mpeg4 -c:a flac"),
         "out.avi",
         {"the audio (flac) is not carried",
          "warning: the output lasts 0.520 s, the input 1.000 s: its video ends at 0.520 s"}},
        // Pictures 0.04 s apart on a clock of 0.1 s: every other one goes.
        {clips::encode_source(),
         "out.mkv --fps 10",
         {"warning: 5 pictures of 10 fall on a tick of the output's clock (1/10 s) that the "
          "picture before took, and are left out"}},
        // One picture in six ticks, into a container of one picture a tick.
        {media::make("conv_sparse.avi", src + "25:duration=4 -vf select='not(mod(n\\,6))' "
                                              "-fps_mode passthrough -c:v mpeg4"),
         "out.y4m",
         {"warning: the output's container holds a constant rate: at 25 fps, 80 pictures are "
          "repeated to keep the input's timing"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.clip + " -> " + c.out);
        const tool::Run r = tool::ffm("-y convert " + sh_quote(c.clip) + " " + d + "/" + c.out);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> said;
        size_t from = 0;
        for (size_t at; (at = r.err.find("ffm: ", from)) != std::string::npos; from = at + 1)
            said.push_back(r.err.substr(at, r.err.find('\n', at) - at));
        ASSERT_EQ(said.size(), c.warnings.size()) << r.err;
        for (size_t i = 0; i < said.size(); ++i)
            EXPECT_NE(said[i].find(c.warnings[i]), std::string::npos) << said[i];
    }
}

// The sample aspect ratio as ffprobe reads it from `path` (its container's,
// else its bitstream's); with `bitstream`, from the video stream alone,
// copied out of the container.
std::string sample_aspect(const std::string &path, bool bitstream = false) {
    std::string file = path;
    if (bitstream) {
        const std::string codec = media::probe(
            path,
            "-select_streams v:0 -show_entries stream=codec_name")["streams.stream.0.codec_name"];
        file = path + (codec == "h264" ? ".h264" : ".m4v");
        media::run("ffmpeg -nostdin -v error -y -i " + sh_quote(path) + " -map 0:v -c copy " +
                   sh_quote(file));
    }
    return media::probe(file, "-select_streams v:0 -show_entries stream=sample_aspect_ratio")
        ["streams.stream.0.sample_aspect_ratio"];
}

// Samples of 12:11 stay 12:11, in the encoder's bitstream and in the
// container (WebM's VP9 has none of its own: the container's alone), as
// the ffmpeg tool keeps them; a quarter turn makes them 11:12, as its
// transpose does; another size keeps the picture's shape, as its scale does.
TEST(FfmConvert, KeepsTheShapeOfThePixels) {
    struct Case {
        const char *out;
        const char *args;    // ffm's
        const char *ffmpeg;  // the same for ffmpeg
        const char *want;
    };
    const Case cases[] = {
        {"out.mp4", "", "", "12:11"},
        {"out.mkv", "", "", "12:11"},
        {"out.avi", "", "", "12:11"},
        {"out.webm", "", "", "12:11"},
        {"out.mp4", " --rotate 1", " -vf transpose=2", "11:12"},
        {"out.avi", " --rotate 3", " -vf transpose=1", "11:12"},
        {"out.mkv", " --rotate 2", " -vf hflip,vflip", "12:11"},
        {"out.mp4", " --size 88x144", " -vf scale=88:144", "24:11"},
    };
    const std::string in = clips::sar_3gp();
    ASSERT_EQ(sample_aspect(in), "12:11");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.out) + c.args);
        const std::string d = files::scratch_dir("conv_shape");
        const std::string ours = d + "/" + c.out, theirs = d + "/ffmpeg_" + c.out;
        const tool::Run r = tool::ffm("convert " + sh_quote(in) + " " + sh_quote(ours) + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        media::run("ffmpeg -nostdin -v error -i " + sh_quote(in) + c.ffmpeg + " " +
                   sh_quote(theirs));
        EXPECT_EQ(sample_aspect(theirs), c.want) << "ffmpeg's own";
        EXPECT_EQ(sample_aspect(ours), c.want);
        if (std::string(c.out) != "out.webm") {
            EXPECT_EQ(sample_aspect(ours, true), c.want) << "the encoder's";
        }
    }
}

std::string pixel_format(const std::string &path) {
    return media::probe(
        path, "-select_streams v:0 -show_entries stream=pix_fmt")["streams.stream.0.pix_fmt"];
}

// A picture of odd size gets a format the encoder takes at that size: the
// input's own where that is one (MPEG-4 takes 4:2:0 at any size), else
// 4:4:4, for RGB inputs as the ffmpeg tool picks it, and for 4:2:0 ones that
// H.264 refuses at an odd size (where ffmpeg fails). An encoder that takes
// no such size at all is refused in its own words.
TEST(FfmConvert, OddSizesGetAFormatTheEncoderTakes) {
    struct Case {
        const char *source;  // the source's pixel format
        const char *out;
        const char *want;  // the output's pixel format; null: refused
        bool ffmpeg_makes_it;
    };
    const Case cases[] = {
        {"bgra", "out.mp4", "yuv444p", true},     {"bgra", "out.mkv", "yuv444p", true},
        {"yuv444p", "out.mkv", "yuv444p", true},  {"yuv420p", "out.mkv", "yuv444p", false},
        {"yuv420p", "out.mp4", "yuv444p", false}, {"yuv420p", "out.avi", "yuv420p", true},
        {"bgra", "out.avi", "yuv420p", true},     {"bgra", "out.rm", nullptr, false},
    };
    for (const Case &c : cases) {
        const std::string in = clips::odd_source(c.source);
        SCOPED_TRACE(std::string(c.source) + " -> " + c.out);
        const std::string d = files::scratch_dir("conv_odd");
        const std::string ours = d + "/" + c.out, theirs = d + "/ffmpeg_" + c.out;
        const tool::Run r = tool::ffm("convert " + sh_quote(in) + " " + sh_quote(ours));
        int ffmpeg_status = 0;
        media::run("ffmpeg -nostdin -v error -i " + sh_quote(in) + " " + sh_quote(theirs) + " 2>&1",
                   &ffmpeg_status);
        EXPECT_EQ(ffmpeg_status == 0, c.ffmpeg_makes_it);
        if (!c.want) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "ffm: cannot write '" + ours +
                                 "': its encoder (rv10) refuses the settings: width and height "
                                 "must be a multiple of 16\n");
            EXPECT_FALSE(files::exists(ours));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const media::StreamFacts f = media::facts(ours);
        EXPECT_EQ(f.width, 65);
        EXPECT_EQ(f.height, 49);
        EXPECT_EQ(f.frames, clips::kEncodeFrames);
        EXPECT_EQ(pixel_format(ours), c.want);
        if (c.ffmpeg_makes_it) {
            EXPECT_EQ(pixel_format(theirs), c.want) << "as ffmpeg picks it";
        }
        EXPECT_GT(media::psnr(ours, in), 30.0);
    }
}

// On a terminal: one line rewritten in place, with the pictures, the share
// done, the rate and the time left; a line feed at the end.
TEST(FfmConvert, ProgressOnATerminalIsOneRewrittenLine) {
    // "command -v" prints nothing when the program does not exist.
    if (media::run("command -v script").empty()) GTEST_SKIP() << "no script(1) for a terminal";
    const std::string d = files::scratch_dir("conv_tty");
    const std::string clip = media::make(
        "conv_tty.mkv", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=4 -c:v ffv1");
    // Quoted twice: the paths here for the shell that script starts, then the whole command below
    // as the single argument of -c.
    const std::string command = sh_quote(tool::path()) + " -y convert " + sh_quote(clip) + " " +
                                sh_quote(d + "/out.avi") + " 2>&1";
    int status = -1;
    // script runs the command on a pseudo-terminal, so the tool sees a terminal although the
    // output is captured here. -e hands on the command's exit status, without which a failed
    // conversion would pass the check below; /dev/null takes the recording.
    const std::string screen =
        media::run("script -qec " + sh_quote(command) + " /dev/null", &status);
    ASSERT_EQ(status, 0) << screen;
    EXPECT_EQ(screen.find("progress "), std::string::npos) << "no plain lines on a terminal";
    // The carriage return is what sends the cursor back to the start of the line to rewrite it.
    const auto first = screen.find('\r');
    ASSERT_NE(first, std::string::npos) << screen;
    // 4 s at 25 fps are 100 pictures, so the first one is 1%. The share is padded to three digits,
    // hence four spaces before "1%" and two before "100%".
    EXPECT_NE(screen.find("\r1/100 pictures    1%"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" left"), std::string::npos) << screen;
    EXPECT_NE(screen.find("100 pictures  100%"), std::string::npos) << screen;
    EXPECT_NE(screen.find("wrote " + d + "/out.avi: 100 pictures, 160x120"), std::string::npos);
}

}  // namespace
