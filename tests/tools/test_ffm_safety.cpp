// What the tool must never do to its user's files: write over its input
// (whatever name reaches it), replace an existing output unasked, or leave a
// broken file when it is interrupted.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/ffm_tool.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"

namespace {

using media::sh_quote;

// Ten pictures of 96 x 64.
std::string clip() {
    // Ten pictures a second for one second; the replacement test relies on this count when it
    // expects 10 frames from convert.
    return media::make("safe_clip.avi",
                       "-f lavfi -i testsrc2=size=96x64:rate=10:duration=1 -c:v mpeg4");
}

// Tries the same file under its own path, a detour through the folders, a hard link and a symbolic
// link, the last in both directions. Each must be refused even where -y is given, since that
// option allows replacing an output, not the input.
TEST(FfmSafety, NeverWritesOverItsInput) {
    const std::string d = files::scratch_dir("ffm_same");
    const std::string video = d + "/clip.avi", picture = d + "/still.png";
    // Works on a copy, so that a failure here cannot damage the clip that other tests read.
    files::copy_file(clip(), video);
    media::run("ffmpeg -nostdin -v error -i " + sh_quote(video) + " -frames:v 1 " +
               sh_quote(picture));
    // A hard link is a second name for the same file, and neither path hints at the other:
    // comparing path strings cannot find it.
    ASSERT_EQ(::link(video.c_str(), (d + "/hard.avi").c_str()), 0);
    // The target is relative to the folder of the link itself, so plain "clip.avi" is right here
    // whatever the current directory.
    ASSERT_EQ(::symlink("clip.avi", (d + "/soft.avi").c_str()), 0);
    ASSERT_EQ(::link(picture.c_str(), (d + "/hard.png").c_str()), 0);
    // Taken before any run and compared after all of them, so damage done by any one case shows at
    // the end.
    const std::string video_bytes = files::read_bytes(video),
                      picture_bytes = files::read_bytes(picture);

    struct Case {
        std::string args;  // the input is one file, the output another name of it
    };
    const std::string v = sh_quote(video), p = sh_quote(picture);
    // The row that goes up and back down spells out the scratch folder's own name, ffm_same, a dot
    // and the process id. It must follow the way files::scratch_dir names its folders, or the path
    // would lead elsewhere and prove nothing.
    const Case cases[] = {
        {"convert " + v + " " + v},
        {"-y convert " + v + " " + v},
        {"convert " + v + " " + sh_quote(d + "/./clip.avi") + " -y"},
        {"convert " + v + " " +
         sh_quote(d + "/../ffm_same." + std::to_string(::getpid()) + "/clip.avi") + " -y"},
        {"convert " + v + " " + sh_quote(d + "/hard.avi") + " -y"},
        {"convert " + v + " " + sh_quote(d + "/soft.avi") + " -y"},
        {"convert " + sh_quote(d + "/soft.avi") + " " + v + " -y"},
        {"thumb " + p + " " + p + " -y"},
        {"thumb " + p + " " + sh_quote(d + "/hard.png") + " -y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args);
        const tool::Run r = tool::ffm(c.args);
        EXPECT_EQ(r.status, 5);
        EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
        // The first newline is also the last character, so the message is one line. An empty text
        // would pass this too (both sides become npos), but the check above rules that out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
    EXPECT_EQ(files::read_bytes(video), video_bytes);
    EXPECT_EQ(files::read_bytes(picture), picture_bytes);
}

TEST(FfmSafety, ExistingOutputIsReplacedOnlyWhenAsked) {
    const std::string d = files::scratch_dir("ffm_exists");
    const std::string in = sh_quote(clip());
    struct Case {
        const char *command;
        const char *name;
        const char *before, *after;  // where -y goes, if anywhere
        bool replaced;
    };
    // The option is tried before the command, after the file names and in its long form.
    const Case cases[] = {
        {"convert", "out.mkv", "", "", false},          {"convert", "out.mkv", "-y ", "", true},
        {"convert", "out.mkv", "", " -y", true},        {"thumb", "out.png", "", "", false},
        {"thumb", "out.jpg", "", " --overwrite", true},
    };
    for (const Case &c : cases) {
        const std::string out = d + "/" + c.name;
        const std::string args =
            std::string(c.before) + c.command + " " + in + " " + sh_quote(out) + c.after;
        SCOPED_TRACE(args);
        // Written afresh for each case, because out.mkv is used again after a run has replaced it.
        // The text is no media file, so counting frames in it can succeed only once real output
        // has taken its place.
        files::write_file(out, "keep me");
        const tool::Run r = tool::ffm(args);
        if (c.replaced) {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(media::count_frames(out), std::string(c.command) == "thumb" ? 1 : 10);
        } else {
            EXPECT_EQ(r.status, 5);
            EXPECT_EQ(r.err, "ffm: '" + out + "' exists; -y (--overwrite) replaces it\n");
            EXPECT_EQ(files::read_bytes(out), "keep me");
        }
    }
}

// A convert long enough to be interrupted at its first progress line.
const std::string &long_clip() {
    // Made at the first call and shared by both interrupt tests. At 25 pictures a second for 10
    // seconds it has 250, so a tenth of the work is 25. The sine track is needed too: it brings on
    // the warning that the early interrupt waits for.
    static const std::string c = media::make(
        "safe_long.mkv",
        "-f lavfi -i testsrc2=size=320x240:rate=25:duration=10 -f lavfi -i sine=duration=10 "
        "-c:v ffv1 -c:a flac -shortest");
    return c;
}

TEST(FfmSafety, InterruptLeavesAPlayableFileWithWhatWasEncoded) {
    const std::string d = files::scratch_dir("ffm_interrupt");
    struct Case {
        const char *name;
        int signal;
    };
    const Case cases[] = {
        {"out.mp4", SIGINT}, {"out.avi", SIGINT}, {"out.mkv", SIGINT}, {"out.mov", SIGTERM}};
    for (const Case &c : cases) {
        const std::string out = d + "/" + c.name;
        SCOPED_TRACE(out);
        const tool::Run r =
            tool::ffm_signalled({"convert", long_clip(), out}, "progress 10%", c.signal);
        // The shell's convention for a death by signal: 130 for SIGINT (2) and 143 for SIGTERM
        // (15).
        ASSERT_EQ(r.status, 128 + c.signal) << r.err;
        const std::string tail = "' holds the first ";
        // The count is read from the message itself, since how far the work gets after the signal
        // varies from run to run. atoi stops at the first character that is no digit. The
        // assertion must come before the pointer arithmetic, which npos would send out of bounds.
        const auto at = r.err.rfind(tail);
        ASSERT_NE(at, std::string::npos) << r.err;
        const int written = std::atoi(r.err.c_str() + at + tail.size());
        EXPECT_GE(written, 25) << "the signal came after the first tenth";
        EXPECT_LT(written, 250) << "the signal ended the work early";
        EXPECT_EQ(r.err.find("progress 100%"), std::string::npos);
        // A finished convert prints its "wrote" line on standard output; an interrupted one must
        // not claim that.
        EXPECT_EQ(r.out, "");
        // Finished: ffprobe decodes every picture it was told of, and the
        // container knows its duration.
        EXPECT_EQ(media::count_frames(out), written);
        const auto p = media::probe(out, "-show_entries format=duration");
        // At 25 pictures a second, 30 pictures should last 1.2 seconds; the tolerance is two and a
        // half pictures.
        EXPECT_NEAR(std::stod(p.at("format.duration")), written / 25.0, 0.1);
    }
}

// Interrupted at once, before the first picture: no file at all (or, when the
// signal loses the race, a finished one).
TEST(FfmSafety, InterruptBeforeAnyPictureLeavesNoFile) {
    const std::string d = files::scratch_dir("ffm_interrupt_early");
    const std::string out = d + "/out.mp4";
    // The warning about the audio comes before the output is opened.
    const tool::Run r =
        tool::ffm_signalled({"convert", long_clip(), out}, "is not carried", SIGINT);
    ASSERT_EQ(r.status, 130) << r.err;
    // Either outcome is accepted, but the message and the disk must agree: no file when nothing
    // was written, or else exactly as many pictures as the message says.
    if (r.err.find("nothing was written") != std::string::npos) {
        EXPECT_FALSE(files::exists(out));
    } else {
        const auto at = r.err.rfind("holds the first ");
        ASSERT_NE(at, std::string::npos) << r.err;
        // 16 is the length of "holds the first ", so the number starts right behind it; change the
        // two together.
        EXPECT_EQ(media::count_frames(out), std::atoi(r.err.c_str() + at + 16));
    }
}

}  // namespace
