// Every refusal of the tool: one line on standard error naming the cause,
// nothing on standard output, no output file, and the documented exit status.
// Also the flags every command takes: --version, help, -y and --verbose in
// any position.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/ffm_budget.h"
#include "tests/support/child.h"
#include "tests/support/crafted.h"
#include "tests/support/ffm_tool.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/pictures.h"
#include "tools/ffm_cli.h"

namespace {

using media::sh_quote;

// Made at the first call and kept in a function-local static, so the tests share one clip of 5
// pictures. Tests that need a changed file work on a copy.
const std::string &clip() {
    static const std::string c =
        media::make("err_clip.avi", "-f lavfi -i testsrc2=size=64x48:rate=5:duration=1 -c:v mpeg4");
    return c;
}

// The clip with its fourcc replaced: a video stream that no decoder takes.
std::string unknown_codec_clip(const std::string &dir) {
    std::string bytes = files::read_bytes(clip());
    // An AVI names its codec in the stream header and again in the format that follows, so each
    // occurrence is replaced. The new tag has the same four bytes in length, which leaves the
    // sizes and offsets in the file valid. Searching on from `at` ends the loop, as "ZZZZ" does
    // not match again.
    for (size_t at = bytes.find("FMP4"); at != std::string::npos; at = bytes.find("FMP4", at))
        bytes.replace(at, 4, "ZZZZ");
    const std::string path = dir + "/unknown_codec.avi";
    files::write_file(path, bytes);
    return path;
}

// A small AVI whose INFO list declares an entry of 2 GB (which FFmpeg's
// demuxer would allocate and zero-fill before reading it).
std::string declaring_clip(const std::string &dir) {
    // The small AVI is read into memory and written back under another name; the generated file
    // itself stays as it is.
    const std::string src = media::make("err_small.avi", crafted::kSmallAviArgs);
    const std::string path = dir + "/declaring.avi";
    files::write_file(path, crafted::avi_declaring(files::read_bytes(src), "info"));
    return path;
}

// One command line and the refusal it must give. `args` is shell text, so paths in it are quoted
// by whoever fills it in.
struct Case {
    std::string args;
    int status;
    std::string line;  // a part of the one line
};

// Runs one case and checks the whole refusal. `out` must not exist before the call: a file left by
// an earlier case would be counted against this one. A failed ASSERT returns from this function
// only, so the caller's loop goes on with the next case.
void expect_refusal(const Case &c, const std::string &out) {
    SCOPED_TRACE(c.args);
    const tool::Run r = tool::ffm(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    // rfind with position 0 tests for a prefix. It comes before the next check because on an empty
    // text size() - 1 would wrap round.
    ASSERT_EQ(r.err.rfind("ffm: ", 0), 0u) << r.err;
    // The first line feed is also the last character, so there is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
    EXPECT_FALSE(files::exists(out)) << out;
}

// The tool opens a file the library refused, to say why; that open keeps
// within the library's budgets too.
TEST(FfmErrors, RefusedHostileInputsStayWithinMemory) {
    const std::string d = files::scratch_dir("ffm_errors_hostile");
    const std::string png = d + "/declaring_16000.png";
    // At 3 bytes a pixel, 16000 x 16000 would take 768,000,000 bytes, about 732 MiB. A picture
    // buffer of the declared size would thus break the limit of 256 MiB below.
    files::write_file(png, crafted::declared_size_png(16000, 16000));
    // Both files go through probe and thumb, so the limit is checked on the way that reads the
    // header and on the one that wants a picture.
    for (const std::string &in : {declaring_clip(d), png}) {
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"probe", in}, {"thumb", in, d + "/out.png"}}) {
            SCOPED_TRACE(args[0] + " " + in);
            // The arguments are passed as a list and not through a shell, so the paths are not
            // quoted here.
            const child::Outcome o = child::run_program(tool::path(), args, 60);
            // The refusal has to be the tool's own status 4; a crash or a kill for lack of memory
            // would not pass.
            EXPECT_EQ(o.exit_status, 4) << o.how;
            EXPECT_LT(o.peak_mib, 256) << "peak resident memory, MiB";
        }
    }
}

TEST(FfmErrors, EachCauseHasItsLineAndStatus) {
    const std::string d = files::scratch_dir("ffm_errors");
    const std::string in = sh_quote(clip());
    const std::string out = d + "/out.png", out_video = d + "/out.mkv";
    const std::string q_out = sh_quote(out), q_vid = sh_quote(out_video);
    files::write_file(d + "/empty.avi", "");
    files::write_file(d + "/notes.avi", "these are not the pictures you are looking for\n");
    files::make_dirs(d + "/folder.avi");
    files::make_dirs(d + "/folder.png");
    const std::string audio =
        media::make("err_audio.m4a", "-f lavfi -i sine=duration=0.5 -c:a aac");
    const std::string unknown = sh_quote(unknown_codec_clip(d));
    // Beyond the picture budget, and within it with more reference pictures
    // than the decoder budget holds.
    const auto h264 = [](const std::string &name, int side, int frames) {
        const std::string s = std::to_string(side);
        return sh_quote(media::make(name, "-f lavfi -i color=black:size=" + s + "x" + s +
                                              ":rate=25 -frames:v " + std::to_string(frames) +
                                              " -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                                              "-x264-params ref=16:log-level=none"));
    };
    const std::string too_big = h264("err_8192.mp4", 8192, 2);
    const std::string many_refs = h264("err_refs16.mp4", 4096, 3);
    const std::string declaring = sh_quote(declaring_clip(d));
    files::write_file(d + "/list.ffconcat", "ffconcat version 1.0\nfile err_clip.avi\n");
    const std::string playlist = sh_quote(d + "/list.ffconcat");
    const std::string missing = sh_quote(d + "/missing.avi");
    const std::string empty = sh_quote(d + "/empty.avi"), notes = sh_quote(d + "/notes.avi"),
                      folder = sh_quote(d + "/folder.avi");

    const Case cases[] = {
        // The input cannot be read: 3.
        {"probe " + missing, 3, "cannot read '" + d + "/missing.avi': no such file"},
        {"thumb " + missing + " " + q_out, 3, "no such file"},
        {"convert " + missing + " " + q_vid, 3, "no such file"},
        {"probe " + folder, 3, "it is a directory"},
        {"thumb " + folder + " " + q_out, 3, "it is a directory"},
        {"probe " + empty, 3, "the file is empty"},
        {"convert " + empty + " " + q_vid, 3, "the file is empty"},
        {"probe " + sh_quote(d + "/missing/deeper.avi"), 3, "no such file"},
        // The input is no usable video: 4.
        {"probe " + notes, 4, "not a media file"},
        {"thumb " + notes + " " + q_out, 4, "not a media file"},
        {"convert " + notes + " " + q_vid, 4, "not a media file"},
        {"probe " + sh_quote(audio), 4, "': no video stream (only audio)"},
        {"thumb " + sh_quote(audio) + " " + q_out, 4, "no video stream"},
        {"convert " + sh_quote(audio) + " " + q_vid, 4, "no video stream"},
        {"probe " + declaring, 4, "its header declares a chunk of 2147483392 bytes at byte"},
        {"thumb " + declaring + " " + q_out, 4, "past the end of the file"},
        {"probe " + playlist, 4, "is of a format that opens other files"},
        {"probe " + too_big, 4,
         "its video is 8192 x 8192 pixels; this library makes pictures of at most 35.7 M pixels "
         "(8192 x 4352)"},
        {"thumb " + too_big + " " + q_out, 4, "its video is 8192 x 8192"},
        {"thumb " + many_refs + " " + q_out, 4,
         "its decoder would hold 17 pictures of 4096 x 4096 (408.0 MiB), and its level (6.2) "
         "allows 11; this library decodes at most 288.0 MiB of pictures for such a stream"},
        {"convert " + many_refs + " " + q_vid, 4, "its decoder would hold 17 pictures"},
        {"probe " + unknown, 4, "no decoder for its video (an unknown codec, tag ZZZZ)"},
        {"thumb " + unknown + " " + q_out, 4, "no decoder for its video"},
        {"thumb " + in + " " + q_out + " --at 30", 4, "no picture at 30.000 s"},
        // The command line: 2.
        // Past the library's picture budget, with and without --at.
        {"thumb " + in + " " + q_out + " --size 8192x4353", 2,
         "--size 8192x4353 is too large: the library makes pictures of at most " +
             std::to_string(ffm::budget::kMaxPixels) + " pixels in all"},
        {"thumb " + in + " " + q_out + " --size 8192x4353 --at 0.5", 2, "is too large"},
        {"thumb " + in + " " + q_out + " --size 8000x8000 --at 1", 2, "is too large"},
        {"thumb " + in + " " + q_out + " --size 10000x10000", 2, "is too large"},
        {"convert " + in + " " + q_vid + " --size 20000x20000", 2, "is too large"},
        {"thumb " + in + " " + q_out + " --size 0x5", 2, "--size wants WxH"},
        {"thumb " + in + " " + sh_quote(d + "/out.gif"), 2,
         "cannot tell the image format of '" + d + "/out.gif'"},
        {"thumb " + in + " " + sh_quote(d + "/out"), 2, "the name must end in .png, .jpg"},
        {"thumb " + in + " " + q_out + " --at soon", 2, "--at wants a time"},
        {"thumb " + in + " " + q_out + " --at 1:75", 2, "--at wants a time"},
        {"thumb " + in + " " + q_out + " --at 101%", 2, "is more than 100%"},
        {"thumb " + in + " " + q_out + " --exact", 2, "--exact goes with --at"},
        {"probe", 2, "probe takes one FILE"},
        {"probe " + in + " --frobnicate", 2, "unknown option --frobnicate"},
        {"convert " + in, 2, "convert needs an input and an output"},
        {"convert " + in + " " + q_vid + " --fps=0", 2, "--fps wants a number from 1 to 1000"},
        {"no-such-command", 2, "unknown command 'no-such-command'"},
        {"help no-such-command", 2, "unknown command 'no-such-command'"},
        // The output is refused: 5.
        {"thumb " + in + " " + sh_quote(d + "/folder.png"), 5, "is a directory"},
        {"convert " + in + " " + sh_quote(d + "/folder.avi"), 5, "is a directory"},
        // The work fails: 1. An encoder's refusal is named as such, in its
        // own words (the odd width is no reason: it gets 4:4:4).
        {"convert " + in + " " + q_vid + " --size 16385x16", 1,
         "cannot write '" + out_video +
             "': its encoder (libx264) refuses the settings: invalid width x height "
             "(16385x16)"},
        {"thumb " + in + " " + sh_quote(d + "/no/such/dir/out.png"), 1,
         "cannot write '" + d + "/no/such/dir/out.png'"},
    };
    for (const Case &c : cases) expect_refusal(c, out);
    EXPECT_FALSE(files::exists(out_video));
    // An output the library could not open is not left behind.
    const std::string audio_only_out = d + "/out.mka";
    expect_refusal(
        {"convert " + in + " " + sh_quote(audio_only_out), 1,
         "cannot write '" + audio_only_out + "': its container (matroska) takes no video"},
        audio_only_out);
}

// --size takes every size within the library's picture budget and refuses
// one past it. A size taken goes on to the input, which is missing here: the
// refusal is then the input's, and nothing is decoded.
TEST(FfmErrors, SizeLimitsAreExact) {
    constexpr long long kMax = ffm::budget::kMaxPixels;
    // A size whose area is the budget itself.
    long long area_w = 8192;
    while (kMax % area_w != 0) --area_w;
    const long long area_h = kMax / area_w;
    ASSERT_GT(area_h, 1);

    struct Size {
        long long w, h;
        bool taken;
    };
    const Size sizes[] = {
        {area_w, area_h, true},      {area_h, area_w, true}, {area_w, area_h + 1, false},
        {area_h + 1, area_w, false}, {kMax, 1, true},        {1, kMax, true},
        {kMax + 1, 1, false},        {1, kMax + 1, false},   {7680, 4320, true},
    };
    const std::string d = files::scratch_dir("ffm_size_limits");
    const std::string missing = sh_quote(d + "/missing.avi");
    const std::string out = d + "/out.png", out_video = d + "/out.mkv";
    for (const Size &z : sizes) {
        const std::string size = std::to_string(z.w) + "x" + std::to_string(z.h);
        for (const std::string &command : {"thumb " + missing + " " + sh_quote(out),
                                           "convert " + missing + " " + sh_quote(out_video)}) {
            if (z.taken)
                expect_refusal({command + " --size " + size, 3, "no such file"}, out);
            else
                expect_refusal({command + " --size " + size, 2, "--size " + size + " is too large"},
                               out);
        }
    }
    EXPECT_FALSE(files::exists(out_video));
}

// Permission denied needs a user the file is closed to; as root the tool runs
// as nobody.
TEST(FfmErrors, PermissionDeniedIsNamed) {
    const std::string d = files::scratch_dir("ffm_denied");
    const std::string locked = d + "/locked.avi";
    // A copy is locked, because the clip is shared with the other tests, which still have to read
    // it.
    media::run("cp " + sh_quote(clip()) + " " + sh_quote(locked) + " && chmod 000 " +
               sh_quote(locked));
    std::string prefix;
    // Root may read a file whatever its mode says, so chmod 000 would deny nothing. setpriv gives
    // up the user, the group and the extra groups for the tool's run alone; for other users the
    // prefix stays empty.
    if (::geteuid() == 0) prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    int status = 0;
    // The shell opens this file for standard error before setpriv changes the user, so the
    // directory need not be writable for nobody.
    const std::string err = d + "/err";
    media::run(
        prefix + sh_quote(tool::path()) + " probe " + sh_quote(locked) + " 2>" + sh_quote(err),
        &status);
    // 126 and 127 mean that a program could not be executed or was not found, as when setpriv is
    // not installed or nobody cannot reach the tool. Neither says anything about the tool's
    // message.
    if (status == 126 || status == 127) GTEST_SKIP() << "the tool cannot run as another user here";
    const std::string text = files::read_bytes(err);
    // Keeps the first line only; without a line feed substr takes the whole text.
    const std::string line = text.substr(0, text.find('\n'));
    EXPECT_EQ(status, 3);
    EXPECT_EQ(line, "ffm: cannot read '" + locked + "': permission denied");
}

TEST(FfmFlags, VersionAndHelpForEachCommand) {
    struct Help {
        std::string args;
        std::string starts;
    };
    // Each text is only a beginning, so a new minor version or more help does not break the test.
    // The last case shows that --help wins over the rest of the line: x and y do not exist, yet
    // the status is 0 and standard error stays empty in spite of --verbose.
    const Help cases[] = {
        {"--version", "ffm 1."},
        {"probe --version", "ffm 1."},
        {"--help", "usage: ffm [FLAGS] COMMAND"},
        {"-h", "usage: ffm [FLAGS] COMMAND"},
        {"probe --help", "usage: ffm probe"},
        {"--help probe", "usage: ffm probe"},
        {"help probe", "usage: ffm probe"},
        {"thumb -h", "usage: ffm thumb"},
        {"convert --help", "usage: ffm convert"},
        {"--verbose convert x y --help", "usage: ffm convert"},
    };
    for (const Help &h : cases) {
        SCOPED_TRACE(h.args);
        const tool::Run r = tool::ffm(h.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind(h.starts, 0), 0u) << r.out;
    }
    // Without a command: the usage, as an error.
    const tool::Run none = tool::ffm("");
    // The usage goes to standard error here and to standard output when asked for. It has no "ffm:
    // " in front, so expect_refusal would not fit.
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err.rfind("usage: ffm", 0), 0u);
}

TEST(FfmFlags, GlobalFlagsGoBeforeOrAfterTheCommand) {
    const std::string d = files::scratch_dir("ffm_flags");
    const std::string out = d + "/out.png";
    const std::string in = sh_quote(clip()), q_out = sh_quote(out);
    // The flag before the command, after it, and in its long form at the end.
    const std::string forms[] = {"-y thumb " + in + " " + q_out, "thumb -y " + in + " " + q_out,
                                 "thumb " + in + " " + q_out + " --overwrite"};
    for (const std::string &args : forms) {
        SCOPED_TRACE(args);
        // Written anew for each form, because the form before has replaced it with a picture.
        // Without an existing file the flag would have nothing to prove.
        files::write_file(out, "old");
        const tool::Run r = tool::ffm(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // "old" is 3 bytes long, so more than 100 means that the file was replaced.
        EXPECT_GT(files::size(out), 100) << "replaced by the picture";
    }
    const std::string verbose[] = {"--verbose probe " + in, "probe " + in + " --verbose"};
    for (const std::string &args : verbose) {
        SCOPED_TRACE(args);
        const tool::Run r = tool::ffm(args);
        EXPECT_EQ(r.status, 0);
        // FFmpeg starts its description of an opened file with "Input #0", which shows that its
        // log gets through.
        EXPECT_NE(r.err.find("Input #0"), std::string::npos) << "FFmpeg's own log: " << r.err;
    }
    // After "--" a name that looks like a flag is a file name.
    const tool::Run dash = tool::ffm("probe -- -y");
    // Status 3, an input that cannot be read, shows that "-y" was taken as a name; read as a flag,
    // it would have left probe without a file and given 2. The name is relative, so no file called
    // "-y" may lie in the working directory.
    EXPECT_EQ(dash.status, 3);
    EXPECT_EQ(dash.err, "ffm: cannot read '-y': no such file\n");
}

}  // namespace
