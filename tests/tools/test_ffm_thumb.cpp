// `ffm thumb`: the first frame as a PNG, read back with the ffmpeg tool and
// compared with the tool's own conversion; and its one-line failures. (The
// image formats and --at are in test_ffm_thumb_at.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "tests/support/clips.h"
#include "tests/support/ffm_tool.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"

namespace {

// Callers quote the paths themselves, since args goes into the command line as it stands.
tool::Run thumb(const std::string &args) { return tool::ffm("thumb " + args); }

TEST(Thumb, WritesTheFirstFrameAsPng) {
    const clips::Clip &c = clips::decoding()[0];
    const std::string clip = clips::make(c);
    const std::string dir = files::scratch_dir("thumb_ok");
    // w and h are the size the reference is scaled to before its turn, so for a quarter turn they
    // are the sides of --size exchanged: "--size 45x61 --rotate 1" scales to 61x45, and transpose
    // then makes it 45x61.
    struct Case {
        const char *args;
        int w, h;          // size before the turn (--size gives the size after it)
        const char *turn;  // the tool's filters for it
    };
    const Case cases[] = {
        {"", c.width, c.height, ""},
        {"--size 61x45", 61, 45, ""},
        {"--size 45x61 --rotate 1", 61, 45, "transpose=cclock"},
        {"--rotate 2", c.width, c.height, "vflip,hflip"},
        {"--rotate 3 --size 30x40", 40, 30, "transpose=clock"},
    };
    // A new file for each case: the runs pass no -y, and an output that already exists would be
    // refused.
    int n = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.args);
        const std::string out = dir + "/thumb" + std::to_string(n++) + ".png";
        const tool::Run r =
            thumb(media::sh_quote(clip) + " " + media::sh_quote(out) + " " + k.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const auto kv = media::probe(out, "-show_entries stream=codec_name,width,height");
        EXPECT_EQ(kv.at("streams.stream.0.codec_name"), "png");
        // Only transpose exchanges the sides; the half turn, made of two flips, keeps them.
        const bool quarter = std::string(k.turn).find("transpose") != std::string::npos;
        EXPECT_EQ(kv.at("streams.stream.0.width"), std::to_string(quarter ? k.h : k.w));
        EXPECT_EQ(kv.at("streams.stream.0.height"), std::to_string(quarter ? k.w : k.h));
        // Read back in the same BGRA layout as the reference. PNG is lossless, so any difference
        // comes from conversion or scaling and not from the file.
        const auto got = media::decode_raw(out, "", "bgra");
        EXPECT_TRUE(
            pictures::similar(got.data(), got.size(), media::tool_bgra(clip, k.w, k.h, k.turn)));
    }
}

TEST(Thumb, FailsWithOneLine) {
    const std::string clip = clips::make(clips::decoding()[0]);
    const std::string dir = files::scratch_dir("thumb_fail");
    // Shared by the cases, none of which may create it. A single run that wrote it would make the
    // later cases fail as well.
    const std::string out = dir + "/out.png";
    const std::string q_clip = media::sh_quote(clip), q_out = media::sh_quote(out);
    // In turn: an input that is not there, too few and too many names, malformed or missing sizes,
    // turns outside the range, an unknown option, and a folder that does not exist. Apart from the
    // first and last, the paths given are good, so the arguments alone must cause the refusal.
    const std::string cases[] = {
        media::sh_quote(dir + "/missing.mp4") + " " + q_out,
        q_clip,
        q_clip + " " + q_out + " extra",
        q_clip + " " + q_out + " --size 0x5",
        q_clip + " " + q_out + " --size 12",
        q_clip + " " + q_out + " --size axb",
        q_clip + " " + q_out + " --size -1x-1",
        q_clip + " " + q_out + " --size",
        q_clip + " " + q_out + " --rotate 4",
        q_clip + " " + q_out + " --rotate -1",
        q_clip + " " + q_out + " --frobnicate",
        q_clip + " " + media::sh_quote(dir + "/no/such/dir/out.png"),
    };
    for (const std::string &args : cases) {
        SCOPED_TRACE(args);
        const tool::Run r = thumb(args);
        EXPECT_NE(r.status, 0);
        // Must stop the test here: with an empty text, size() - 1 wraps round to npos and the
        // one-line check below would pass.
        ASSERT_FALSE(r.err.empty());
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the message begins with the prefix.
        EXPECT_EQ(r.err.rfind("ffm: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_FALSE(files::exists(out));
    }
}

}  // namespace
