// `ffm convert` as a user runs it: the settings it takes, its plain
// progress lines and summary, and its failures.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/clips.h"
#include "tests/support/ffm_tool.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/streams.h"

namespace {

// Standard error goes to a file, so the tool prints plain progress lines.
tool::Run convert(const std::string &args) { return tool::ffm("convert " + args); }

// Empty lines are kept, so a stray blank line in the progress output makes the test below fail.
// The line feed at the very end adds no extra entry.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
}

TEST(ConvertCli, ReencodesWithTheGivenSettingsAndPlainProgress) {
    const std::string dir = files::scratch_dir("cli_ok");
    const std::string out = dir + "/out.avi";
    const tool::Run r =
        convert(media::sh_quote(clips::encode_source()) + " " + media::sh_quote(out) +
                " --size 96x64 --qscale 3 --fps 50 --gop 6 --bframes 1 "
                "--bitrate 400000");
    ASSERT_EQ(r.status, 0) << r.err;

    // --fps sets the output's clock; the pictures keep their times on it, two
    // ticks apart. The last one is repeated on its last tick, where the
    // output ends (within the tick that AVI's B-frames add).
    const media::StreamFacts f = media::facts(out);
    EXPECT_EQ(f.frames, clips::kEncodeFrames + 1);
    EXPECT_EQ(f.width, 96);
    EXPECT_EQ(f.height, 64);
    EXPECT_EQ(media::probe(out, "-show_entries stream=time_base")["streams.stream.0.time_base"],
              "1/50");
    EXPECT_NEAR(f.duration, clips::kEncodeFrames / double(clips::kEncodeRate), 1 / 50.0 + 1e-6);

    // Standard error: plain lines, percentages that go up and end at 100,
    // each with the pictures so far and the rate.
    const auto lines = lines_of(r.err);
    ASSERT_GE(lines.size(), 2u);
    int last = -1;
    for (const std::string &line : lines) {
        int percent = -1, pictures = -1;
        double rate = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "progress %d%% (%d pictures, %lf fps", &percent,
                              &pictures, &rate),
                  3)
            << line;
        EXPECT_GT(percent, last);
        EXPECT_EQ(pictures, percent * clips::kEncodeFrames / 100) << line;
        EXPECT_GE(rate, 0);
        last = percent;
    }
    EXPECT_EQ(last, 100);
    // Standard output: the summary alone.
    EXPECT_EQ(r.out, "wrote " + out + ": 11 pictures, 96x64\n");
}

// Without options the output takes the size and the rate of the input. A rotation of 1 swaps the
// sides, 160x120 to 120x160, and one of 2 keeps them.
TEST(ConvertCli, DefaultsFollowTheInputAndTheRotation) {
    const std::string dir = files::scratch_dir("cli_defaults");
    struct Case {
        const char *args;
        int width, height;
    };
    const Case cases[] = {{"", 160, 120}, {" --rotate 1", 120, 160}, {" --rotate 2", 160, 120}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const std::string out = dir + "/out.mp4";
        // -y because each turn of the loop writes the same out.mp4.
        const tool::Run r = convert("-y " + media::sh_quote(clips::encode_source()) + " " +
                                    media::sh_quote(out) + c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        const media::StreamFacts f = media::facts(out);
        EXPECT_EQ(f.frames, clips::kEncodeFrames);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        // 10 pictures in 0.4 s are 25 fps.
        EXPECT_NEAR(f.duration, 0.4, 0.02) << "the input's own rate";
    }
}

TEST(ConvertCli, FailuresGiveOneClearLineAndTheirStatus) {
    const std::string dir = files::scratch_dir("cli_fail");
    const std::string in = media::sh_quote(clips::encode_source());
    struct Case {
        std::string args;
        int status;
        std::string line;
    };
    const Case cases[] = {
        {in, 2, "ffm: convert needs an input and an output"},
        {"'" + dir + "/none.avi' '" + dir + "/out.avi'", 3,
         "ffm: cannot read '" + dir + "/none.avi': no such file"},
        {in + " '" + dir + "/out.nosuchformat'", 1,
         "ffm: cannot write '" + dir +
             "/out.nosuchformat': no container is known for the name's extension"},
        {in + " '" + dir + "/missing/out.avi'", 1,
         "ffm: cannot write '" + dir +
             "/missing/out.avi': the file cannot be created: No such file or directory"},
        {in + " '" + dir + "/out.mka'", 1,
         "ffm: cannot write '" + dir + "/out.mka': its container (matroska) takes no video"},
        {in + " '" + dir + "/out.avi' --rotate 7", 2,
         "ffm: --rotate wants a number from 0 to 3, got '7'"},
        {in + " '" + dir + "/out.avi' --size 12", 2,
         "ffm: --size wants WxH with positive whole numbers, not '12'"},
        {in + " '" + dir + "/out.avi' --qscale", 2, "ffm: option --qscale needs a value"},
        {in + " '" + dir + "/out.avi' --speed 3", 2, "ffm: unknown option --speed"},
        {in + " '" + dir + "/out.avi' " + in, 2, "ffm: convert takes one input and one output"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const tool::Run r = convert(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.line + "\n");
        EXPECT_EQ(r.out, "");
    }
    // An image container takes one picture; the others are reported lost.
    const tool::Run r = convert(in + " '" + dir + "/out.png'");
    EXPECT_EQ(r.status, 1);
    const auto lines = lines_of(r.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "ffm: 9 of 10 pictures could not be written to '" + dir +
                                "/out.png': writing a packet: Invalid argument");
}

}  // namespace
