// The C host program: draws a clip's first frame through the plug-in into
// its own picture, which must equal the one-call grab of the same file.
#include <gtest/gtest.h>

#include <string>

#include "tests/plugin/host.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

#ifndef FFM_HOST_PROGRAM
#  error "FFM_HOST_PROGRAM must name the host program"
#endif

namespace {

// Joins everything into one shell command line; each piece is quoted separately, so a path with a
// space stays one argument.
std::string run_host(const std::string &clip, const std::string &out, int *status) {
    return media::run(media::sh_quote(FFM_HOST_PROGRAM) + " " +
                          media::sh_quote(host::plugin_file()) + " " + media::sh_quote(clip) + " " +
                          media::sh_quote(out),
                      status);
}

TEST(HostProgram, DrawsTheFirstFrameLikeTheOneCallGrab) {
    const std::string dir = files::scratch_dir("plugin_host_program");
    for (const host::Clip &clip : host::clips()) {
        SCOPED_TRACE(clip.file);
        const std::string path = host::make(clip);
        // Every clip draws to this same name, so the picture has to be read back before the next
        // turn of the loop.
        const std::string out = dir + "/frame.bgra";
        // Starts as a failure, so a status that is left unset cannot pass for success.
        int status = -1;
        const std::string report = run_host(path, out, &status);
        ASSERT_EQ(status, 0) << report;
        // The engine's own notices come first; the host's report is last.
        const std::string line = "ffmpeg Decoder: " + std::to_string(clip.width) + "x" +
                                 std::to_string(clip.height) + "\n";
        // Must hold before the subtraction below: with a shorter report the unsigned difference
        // would wrap and substr would throw.
        ASSERT_GE(report.size(), line.size()) << report;
        EXPECT_EQ(report.substr(report.size() - line.size()), line) << report;
        // The line has to stand on its own, not end a longer one. Testing for equal sizes first
        // keeps the index from wrapping below zero.
        EXPECT_TRUE(report.size() == line.size() || report[report.size() - line.size() - 1] == '\n')
            << report;

        const std::optional<host::Picture> grab = host::grab(path);
        ASSERT_TRUE(grab);
        const std::vector<uint8_t> drawn = files::read_u8(out);
        // A size mismatch is reported with both figures; the bytes are then compared as one yes or
        // no.
        ASSERT_EQ(drawn.size(), grab->bgra.size());
        EXPECT_TRUE(drawn == grab->bgra);
    }
}

TEST(HostProgram, ReportsAClipItCannotOpen) {
    const std::string dir = files::scratch_dir("plugin_host_program_fail");
    int status = -1;
    run_host(dir + "/no-such-clip.mp4", dir + "/frame.bgra", &status);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(files::read_u8(dir + "/frame.bgra").empty());
}

}  // namespace
