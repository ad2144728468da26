// `ffm convert` as a user runs it: the built tool on real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/encode/encode_support.h"
#include "tests/support/media.h"

namespace {

// The tool is looked up as bin/ffm under FFM_BUILD_DIR. Without that variable it is taken from the
// working directory, so the tests then have to start in the build folder.
std::string ffm_tool() {
    const char *build = std::getenv("FFM_BUILD_DIR");
    return std::string(build ? build : ".") + "/bin/ffm";
}

// One finished run. The status stays -1 until convert fills it in.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Standard output goes through a pipe, so the tool prints plain lines.
ToolRun convert(const std::string &args, const std::string &scratch) {
    // The pipe carries standard output alone, so standard error goes to a file in scratch and is
    // read back afterwards; that lets a test compare each stream exactly. The args text is pasted
    // into the shell command as it is, so callers quote their own paths, and scratch must already
    // exist for the redirection to work.
    ToolRun r;
    const std::string err_file = scratch + "/stderr.txt";
    r.out = media::run(
        media::sh_quote(ffm_tool()) + " convert " + args + " 2>" + media::sh_quote(err_file),
        &r.status);
    r.err = media::run("cat " + media::sh_quote(err_file));
    return r;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::stringstream ss(text);
    // getline drops the newline, and a final newline adds no empty entry, so the last element is
    // the last printed line.
    for (std::string l; std::getline(ss, l);) out.push_back(l);
    return out;
}

TEST(ConvertCli, ReencodesWithTheGivenSettingsAndPlainProgress) {
    const std::string dir = media::scratch_dir("cli_ok");
    const std::string out = dir + "/out.avi";
    const ToolRun r = convert(media::sh_quote(enc::source_clip()) + " " + media::sh_quote(out) +
                                  " --size 96x64 --qscale 3 --fps 10 --gop 6 --bframes 1 "
                                  "--bitrate 400000",
                              dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const enc::StreamFacts f = enc::facts(out);
    EXPECT_EQ(f.frames, enc::kFrames);
    EXPECT_EQ(f.width, 96);
    EXPECT_EQ(f.height, 64);
    // Ten pictures at 10 per second last 1.0 s, well apart from the 0.4 s they take at the input's
    // own rate.
    EXPECT_NEAR(f.duration, enc::kFrames / 10.0, 0.05) << "--fps sets the output's rate";

    // Plain lines, percentages that never go down and end at 100, then a summary.
    const auto lines = lines_of(r.out);
    // Checked first because lines.back() below needs a line to exist, and one progress line plus
    // the summary is the least a good run prints.
    ASSERT_GE(lines.size(), 2u);
    // Starting below zero lets a first line of 0% pass. The comparison is strict, so a percentage
    // printed twice fails as well.
    int last = -1;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        int percent = -1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "progress %d%%", &percent), 1) << lines[i];
        EXPECT_GT(percent, last);
        last = percent;
    }
    EXPECT_EQ(last, 100);
    EXPECT_EQ(lines.back(), "wrote " + out + ": 10 pictures, 96x64");
}

TEST(ConvertCli, DefaultsFollowTheInputAndTheRotation) {
    const std::string dir = media::scratch_dir("cli_defaults");
    struct Case {
        const char *args;
        int width, height;
    };
    // A quarter turn swaps the sides, 160x120 to 120x160, while a half turn keeps them.
    const Case cases[] = {{"", 160, 120}, {" --rotate 1", 120, 160}, {" --rotate 2", 160, 120}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        // The cases share one output name, so each later run also has to replace the file left by
        // the one before.
        const std::string out = dir + "/out.mp4";
        const ToolRun r =
            convert(media::sh_quote(enc::source_clip()) + " " + media::sh_quote(out) + c.args, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        const enc::StreamFacts f = enc::facts(out);
        EXPECT_EQ(f.frames, enc::kFrames);
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_NEAR(f.duration, 0.4, 0.02) << "the input's own rate";
    }
}

TEST(ConvertCli, FailuresGiveOneClearLineAndNonzeroExit) {
    const std::string dir = media::scratch_dir("cli_fail");
    const std::string in = media::sh_quote(enc::source_clip());
    struct Case {
        std::string args;
        std::string line;
    };
    // Each case pairs the arguments with the whole of standard error. In the last one nine of the
    // clip's ten packets fail, and the run must still end with an error.
    const Case cases[] = {
        {in, "ffm: convert needs an input and an output"},
        {"'" + dir + "/none.avi' '" + dir + "/out.avi'",
         "ffm: cannot open input '" + dir +
             "/none.avi' (missing, empty, not a video file, or no decoder for its video)"},
        {in + " '" + dir + "/out.nosuchformat'",
         "ffm: cannot write '" + dir + "/out.nosuchformat': Could not find suitable output format"},
        {in + " '" + dir + "/missing/out.avi'", "ffm: cannot write '" + dir +
                                                    "/missing/out.avi': Could not open <" + dir +
                                                    "/missing/out.avi>."},
        {in + " '" + dir + "/out.mka'",
         "ffm: cannot write '" + dir + "/out.mka': its container takes no video"},
        {in + " '" + dir + "/out.avi' --rotate 7",
         "ffm: --rotate wants a number from 0 to 3, got '7'"},
        {in + " '" + dir + "/out.avi' --size 12", "ffm: --size wants WxH, got '12'"},
        {in + " '" + dir + "/out.avi' --qscale", "ffm: option --qscale needs a value"},
        {in + " '" + dir + "/out.avi' --speed 3", "ffm: unknown option --speed"},
        {in + " '" + dir + "/out.png'",
         "ffm: 9 packets could not be written to '" + dir + "/out.png'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = convert(c.args, dir);
        EXPECT_NE(r.status, 0);
        // Equality on the full text means that one extra log line from a library fails the case
        // too.
        EXPECT_EQ(r.err, c.line + "\n");
    }
}

}  // namespace
