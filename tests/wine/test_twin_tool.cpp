// ffm.exe under Wine as a Windows user runs it, beside the Linux tool on the
// same files: names typed in any script reach the files they name (never a
// look-alike the code page would make of them), paths past MAX_PATH, thumb
// --at at widths the scaler pads, and the tool's own quiet setting and lines.
//
// Wine takes the ANSI code page from LC_ALL: 1252 for en_US.UTF-8, 932 for
// ja_JP.UTF-8; the files' names on disk are UTF-8 either way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ffm_tool.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/tools/json_lite.h"
#include "tests/wine/twin.h"

namespace {

using twin::env;
using twin::Side;

const char kWestern[] = "en_US.UTF-8";   // code page 1252
const char kJapanese[] = "ja_JP.UTF-8";  // code page 932

struct Result {
    int status = -1;
    std::string out, err;  // line ends as on Linux
    std::vector<std::string> err_lines() const {
        std::vector<std::string> lines;
        std::stringstream ss(err);
        for (std::string l; std::getline(ss, l);) lines.push_back(l);
        return lines;
    }
    // The tool's own lines on standard error ("ffm: ..."); progress and
    // FFmpeg's log are left out, and so is whatever the Wine set-up says.
    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        for (const std::string &l : err_lines())
            if (l.compare(0, 5, "ffm: ") == 0) m.push_back(l);
        return m;
    }
    int lines_with(const std::string &text) const {
        int n = 0;
        for (const std::string &l : err_lines()) n += l.find(text) != std::string::npos;
        return n;
    }
};

std::string without_cr(std::string s) {
    std::string r;
    for (char c : s)
        if (c != '\r') r += c;
    return r;
}

// The tool of `side` with `args` in the folder `cwd`; the Windows one in the
// locale `locale`, standard output and error redirected (so UTF-8 bytes).
Result ffm(Side side, const std::string &cwd, const std::vector<std::string> &args,
           const std::string &locale = kWestern) {
    static int n = 0;
    const std::string err = cwd + "/.stderr" + std::to_string(n++);
    std::string cmd = "cd " + media::sh_quote(cwd) + " && ";
    if (side == Side::dll)
        cmd += "LC_ALL=" + locale + " " + media::sh_quote(env("FFM_WINE_RUN")) + " " +
               media::sh_quote(env("FFM_WIN_TOOL"));
    else
        cmd += media::sh_quote(tool::path());
    for (const std::string &a : args) cmd += " " + media::sh_quote(a);
    Result r;
    r.out = without_cr(media::run(cmd + " </dev/null 2>" + media::sh_quote(err), &r.status));
    r.err = without_cr(files::read_bytes(err));
    std::remove(err.c_str());
    return r;
}

std::string clip(const std::string &name, int w, int h, const std::string &extra = "") {
    return media::make(name, "-f lavfi -i testsrc2=rate=10:duration=1:size=" + std::to_string(w) +
                                 "x" + std::to_string(h) + " -c:v mpeg4 -q:v 3" + extra);
}

// The first picture of an image or clip in RGB; empty without the file.
std::vector<uint8_t> picture(const std::string &path) {
    return files::exists(path) ? media::rgb(path) : std::vector<uint8_t>{};
}

// "WxH" of the first video stream, "(none)" without the file.
std::string video_size(const std::string &path) {
    if (!files::exists(path)) return "(none)";
    const auto kv = media::probe(path, "-select_streams v:0 -show_entries stream=width,height");
    return kv.at("streams.stream.0.width") + "x" + kv.at("streams.stream.0.height");
}

// Under code page 932 "café" becomes "cafe" and "résumé" "resume", under
// 1252 "αβ" becomes "aß": the narrow command line names the look-alike. The
// tool works on the name typed, and the look-alike, which exists, keeps its
// bytes through probe, thumb -y and convert -y.
TEST(WineTool, ANameThatBestFitsOntoAnotherFileNeverTouchesIt) {
    const std::string typed_clip = clip("wine_tool_typed.avi", 96, 64);
    const std::string other_clip = clip("wine_tool_other.avi", 160, 120);
    struct Case {
        const char *locale;
        const char *clip, *clip_alike;    // input: typed, and what the code page makes of it
        const char *image, *image_alike;  // thumb's output
        const char *video, *video_alike;  // convert's output
    };
    const Case cases[] = {
        {kJapanese, "caf\xC3\xA9.avi", "cafe.avi", "r\xC3\xA9sum\xC3\xA9.png", "resume.png",
         "caf\xC3\xA9_out.avi", "cafe_out.avi"},
        {kWestern, "\xCE\xB1\xCE\xB2.avi", "a\xC3\x9F.avi", "\xCE\xB1\xCE\xB2.png", "a\xC3\x9F.png",
         "\xCE\xB1\xCE\xB2_out.avi", "a\xC3\x9F_out.avi"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        const std::string dir = files::scratch_dir(std::string("wine_tool_best_fit_") + c.locale);
        files::copy_file(typed_clip, dir + "/" + c.clip);
        files::copy_file(other_clip, dir + "/" + c.clip_alike);
        const std::string keep = "the look-alike's own bytes";
        files::write_file(dir + "/" + c.image_alike, keep);
        files::write_file(dir + "/" + c.video_alike, keep);
        const std::string clip_bytes = files::read_bytes(dir + "/" + c.clip_alike);
        const int64_t typed_clip_size = files::size(typed_clip);

        const Result probe = ffm(Side::dll, dir, {"probe", "--json", c.clip}, c.locale);
        ASSERT_EQ(probe.status, 0) << probe.err;
        const json::Value j = json::parse(probe.out);
        EXPECT_EQ(j["format"]["filename"].text, c.clip);
        EXPECT_EQ(j["video"]["width"].num, 96) << "the typed name's clip, not the look-alike's";
        EXPECT_EQ(j["format"]["size"].num, static_cast<double>(typed_clip_size));
        const Result thumb = ffm(Side::dll, dir, {"thumb", "-y", c.clip, c.image}, c.locale);
        EXPECT_EQ(thumb.status, 0) << thumb.err;
        EXPECT_EQ(video_size(dir + "/" + c.image), "96x64");
        const Result convert = ffm(Side::dll, dir, {"convert", "-y", c.clip, c.video}, c.locale);
        EXPECT_EQ(convert.status, 0) << convert.err;
        EXPECT_EQ(convert.out, std::string("wrote ") + c.video + ": 10 pictures, 96x64\n");
        EXPECT_EQ(video_size(dir + "/" + c.video), "96x64");

        EXPECT_EQ(files::read_bytes(dir + "/" + c.image_alike), keep);
        EXPECT_EQ(files::read_bytes(dir + "/" + c.video_alike), keep);
        EXPECT_TRUE(files::read_bytes(dir + "/" + c.clip_alike) == clip_bytes)
            << c.clip_alike << " changed";
    }
}

// Names with characters the ANSI code page lacks (Japanese and Greek under
// 1252, Korean under 932) are probed, read and written, and every line and
// the JSON show them as typed.
TEST(WineTool, NamesOutsideTheCodePageAreOpenedWrittenAndShown) {
    const std::string src = clip("wine_tool_script.avi", 80, 60);
    struct Case {
        const char *locale, *name;
    };
    const Case cases[] = {
        {kWestern, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},             // 日本語
        {kWestern, "\xCE\xB1\xCE\xB2\xCE\xB3"},                         // αβγ
        {kJapanese, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4"},            // 한국어
        {kJapanese, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC clip"},  // é, €, a surrogate pair
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.name);
        const std::string dir = files::scratch_dir("wine_tool_script");
        const std::string in = std::string(c.name) + ".avi";
        files::copy_file(src, dir + "/" + in);
        const std::string abs = dir + "/" + in;

        const Result text = ffm(Side::dll, dir, {"probe", in}, c.locale);
        ASSERT_EQ(text.status, 0) << text.err;
        EXPECT_EQ(text.out.substr(0, text.out.find('\n')), in);
        const Result probe = ffm(Side::dll, dir, {"probe", "--json", abs}, c.locale);
        ASSERT_EQ(probe.status, 0) << probe.err;
        const json::Value j = json::parse(probe.out);
        EXPECT_EQ(j["format"]["filename"].text, abs);
        EXPECT_EQ(j["format"]["size"].num, static_cast<double>(files::size(abs)));

        const std::string image = std::string(c.name) + ".png",
                          video = std::string(c.name) + "_2.avi";
        const Result thumb = ffm(Side::dll, dir, {"thumb", in, image}, c.locale);
        EXPECT_EQ(thumb.status, 0) << thumb.err;
        EXPECT_TRUE(picture(dir + "/" + image) == media::rgb(abs)) << image;
        const Result convert = ffm(Side::dll, dir, {"convert", in, video}, c.locale);
        EXPECT_EQ(convert.status, 0) << convert.err;
        EXPECT_EQ(convert.out, "wrote " + video + ": 10 pictures, 80x60\n");
        EXPECT_EQ(media::count_frames(dir + "/" + video), 10);

        // The refusals name the files as typed too.
        const Result again = ffm(Side::dll, dir, {"thumb", in, image}, c.locale);
        EXPECT_EQ(again.status, 5);
        EXPECT_EQ(
            again.messages(),
            std::vector<std::string>{"ffm: '" + image + "' exists; -y (--overwrite) replaces it"});
        const Result missing = ffm(Side::dll, dir, {"probe", "x" + in}, c.locale);
        EXPECT_EQ(missing.status, 3);
        EXPECT_EQ(missing.messages(),
                  std::vector<std::string>{"ffm: cannot read 'x" + in + "': no such file"});
    }
}

// The tool's commands in a console of their own: `script` gives Wine a
// terminal, which Wine makes the console of the program and on which it
// shows the console's characters in UTF-8. What the terminal got, without
// its control sequences and blanks (Wine moves the cursor over blanks).
std::string on_a_console(const std::string &cwd, const std::string &locale,
                         const std::vector<std::string> &args) {
    std::string inner = "LC_ALL=" + locale + " " + media::sh_quote(env("FFM_WINE_RUN")) + " " +
                        media::sh_quote(env("FFM_WIN_TOOL"));
    for (const std::string &a : args) inner += " " + media::sh_quote(a);
    const std::string shown =
        media::run("cd " + media::sh_quote(cwd) + " && timeout 120 script -qec " +
                   media::sh_quote(inner) + " /dev/null </dev/null 2>&1");
    std::string text;
    for (size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\x1b' && i + 1 < shown.size() && shown[i + 1] == '[') {
            i += 2;
            while (i < shown.size() && !(shown[i] >= '@' && shown[i] <= '~')) ++i;
            continue;
        }
        if (shown[i] != ' ' && shown[i] != '\r') text += shown[i];
    }
    return text;
}

// On a console the lines go as UTF-16, FFmpeg's log among them, so that a
// name shows as typed whatever the console's code page (which the tool
// leaves as it is); narrow bytes would be read in that code page ("日本語"
// as "ú{ê" under 932).
TEST(WineTool, NamesOnAConsoleShowAsTyped) {
    const std::string src = clip("wine_tool_console.avi", 64, 48);
    for (const char *locale : {kWestern, kJapanese}) {
        SCOPED_TRACE(locale);
        const std::string dir = files::scratch_dir("wine_tool_console");
        const std::string name =
            "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xCE\xB1\xCE\xB2.avi";  // 日本語αβ
        files::copy_file(src, dir + "/" + name);
        const std::string probe = on_a_console(dir, locale, {"probe", name});
        EXPECT_EQ(probe.substr(0, probe.find('\n')), name) << probe;
        EXPECT_NE(probe.find("containeravi\n"), std::string::npos) << probe;
        // FFmpeg's own lines with --verbose too.
        const std::string verbose = on_a_console(dir, locale, {"probe", "--verbose", name});
        EXPECT_NE(verbose.find("Input#0,avi,from'" + name + "':"), std::string::npos) << verbose;
        const std::string missing = on_a_console(dir, locale, {"probe", "x" + name});
        EXPECT_NE(missing.find("ffm:cannotread'x" + name + "':nosuchfile"), std::string::npos)
            << missing;
    }
}

// A folder deep enough that its files' full names pass MAX_PATH (260): each
// command takes an input and writes an output there, by the plain name and
// by the extended-length form; the checks of the output (it exists, it is
// the input) see those files as they see short ones.
TEST(WineTool, PathsPastMaxPathServeAsInputAndOutput) {
    const std::string src = clip("wine_tool_long.avi", 80, 60);
    std::string dir = files::scratch_dir("wine_tool_long");
    for (char c : std::string("abc")) dir += "/" + std::string(90, c);
    files::make_dirs(dir);
    const std::string in = dir + "/input clip.avi";
    ASSERT_GT(in.size() + 3, 260u) << "Z:" << in;  // as Wine names it
    files::copy_file(src, in);
    const std::string image = dir + "/picture.png", video = dir + "/output.avi";
    // No current directory can be that long on Windows: the tool runs in the
    // test's own.
    const std::string cwd = files::scratch_dir("wine_tool_long_cwd");
    for (Side side : {Side::so, Side::dll}) {
        SCOPED_TRACE(twin::side_name(side));
        std::remove(image.c_str());
        std::remove(video.c_str());
        const Result probe = ffm(side, cwd, {"probe", "--json", in});
        ASSERT_EQ(probe.status, 0) << probe.err;
        EXPECT_EQ(json::parse(probe.out)["format"]["size"].num,
                  static_cast<double>(files::size(in)));
        const Result thumb = ffm(side, cwd, {"thumb", in, image});
        EXPECT_EQ(thumb.status, 0) << thumb.err;
        EXPECT_TRUE(picture(image) == media::rgb(in)) << image;
        const Result convert = ffm(side, cwd, {"convert", in, video});
        EXPECT_EQ(convert.status, 0) << convert.err;
        EXPECT_EQ(media::count_frames(video), 10);

        const std::string before = files::read_bytes(in), picture = files::read_bytes(image);
        const Result exists = ffm(side, cwd, {"thumb", in, image});
        EXPECT_EQ(exists.status, 5) << "an existing output needs -y";
        EXPECT_EQ(
            exists.messages(),
            std::vector<std::string>{"ffm: '" + image + "' exists; -y (--overwrite) replaces it"});
        const Result onto_input = ffm(side, cwd, {"convert", "-y", in, in});
        EXPECT_EQ(onto_input.status, 5);
        EXPECT_EQ(onto_input.messages(),
                  std::vector<std::string>{
                      "ffm: '" + in + "' is the input file; write the output to another file"});
        EXPECT_TRUE(files::read_bytes(in) == before) << "the input changed";
        EXPECT_TRUE(files::read_bytes(image) == picture) << "the image changed";
    }
    // The extended-length form, "\\?\Z:\...", names the same files.
    std::string win = "\\\\?\\Z:" + in;
    for (char &ch : win)
        if (ch == '/') ch = '\\';
    const Result probe = ffm(Side::dll, cwd, {"probe", win});
    EXPECT_EQ(probe.status, 0) << probe.err;
    const Result onto_input = ffm(Side::dll, cwd, {"convert", "-y", win, in});
    EXPECT_EQ(onto_input.status, 5) << "the same file by two spellings";
}

// The scaler writes whole blocks of a row: at widths that are no multiple of
// 16 a picture buffer of exactly width x height x 4 bytes was overrun (a heap
// corruption on Windows). The pictures are the Linux tool's, pixel for pixel.
TEST(WineTool, ThumbAtWidthsThatAreNoMultipleOf16GivesTheLinuxPicture) {
    struct Case {
        int width, height;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {426, 240, {"--at", "1.2"}},
        {430, 240, {"--at", "50%"}},
        {322, 180, {"--at", "0:01.5"}},
        {350, 196, {"--at", "1", "--exact"}},
        {178, 100, {"--at", "1.5", "--rotate", "1"}},
        {426, 240, {"--at", "1", "--size", "213x119"}},
        {640, 360, {"--at", "1", "--size", "430x242"}},
    };
    for (const Case &c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        std::string label = size;
        for (const std::string &a : c.args) label += " " + a;
        SCOPED_TRACE(label);
        // Lossless, so that the decoders of the two builds agree to the bit
        // (the IDCTs of 32-bit and 64-bit x86 may round a prediction apart).
        const std::string in = media::make("wine_tool_w" + size + ".mkv",
                                           "-f lavfi -i testsrc2=rate=10:duration=2:size=" + size +
                                               " -c:v ffv1 -pix_fmt yuv420p -g 5");
        const std::string dir = files::scratch_dir("wine_tool_thumb_at");
        std::vector<std::vector<uint8_t>> pictures;
        for (Side side : {Side::so, Side::dll}) {
            const std::string out = dir + "/" + twin::side_name(side) + ".png";
            std::vector<std::string> args = {"thumb", in, out};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const Result r = ffm(side, dir, args);
            ASSERT_EQ(r.status, 0) << twin::side_name(side) << ": " << r.err;
            pictures.push_back(picture(out));
        }
        ASSERT_FALSE(pictures[0].empty());
        EXPECT_TRUE(pictures[0] == pictures[1]);
    }
}

// Failures are the tool's own lines, the Linux tool's word for word: an
// output folder that does not exist, an output the container refuses, no
// such input. Before, a second FFmpeg in the tool had them replaced by that
// FFmpeg's header lines ("Output #0, avi, to ...").
TEST(WineTool, FailuresAreTheToolsOwnLinesAsOnLinux) {
    const std::string in = clip("wine_tool_fail.avi", 80, 60);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"convert", in, "no folder/out.avi"}, 1},
        {{"thumb", in, "no folder/out.png"}, 1},
        {{"thumb", in, "no folder/out.jpg", "--at", "0.5"}, 1},
        {{"convert", in, "out.mka"}, 1},
        {{"convert", in, "out.nosuchformat"}, 1},
        {{"probe", "no such clip.avi"}, 3},
        {{"thumb", in, "out.bmp"}, 2},
    };
    for (const Case &c : cases) {
        std::string label;
        for (const std::string &a : c.args) label += a + " ";
        SCOPED_TRACE(label);
        const std::string dir = files::scratch_dir("wine_tool_fail");
        std::vector<std::vector<std::string>> messages;
        for (Side side : {Side::so, Side::dll}) {
            const Result r = ffm(side, dir, c.args);
            EXPECT_EQ(r.status, c.status) << twin::side_name(side) << ": " << r.err;
            EXPECT_EQ(r.out, "");
            messages.push_back(r.messages());
        }
        ASSERT_EQ(messages[0].size(), 1u);
        EXPECT_EQ(messages[1], messages[0]);
        EXPECT_FALSE(files::exists(dir + "/no folder"));
    }
}

// The tool's log level is set in the FFmpeg that decodes and scales: an
// MJPEG clip's full-range pixel format makes the scaler warn for every
// picture, which the tool shows only with --verbose.
TEST(WineTool, TheQuietSettingReachesTheFFmpegThatDoesTheWork) {
    const std::string in = media::make(
        "wine_tool_mjpeg.avi",
        "-f lavfi -i testsrc2=rate=10:duration=1:size=160x120 -c:v mjpeg -pix_fmt yuvj422p");
    const std::string scaler = "deprecated pixel format used";
    for (Side side : {Side::so, Side::dll}) {
        SCOPED_TRACE(twin::side_name(side));
        const std::string dir = files::scratch_dir("wine_tool_quiet");
        const Result quiet = ffm(side, dir, {"convert", in, "out.avi"});
        ASSERT_EQ(quiet.status, 0) << quiet.err;
        EXPECT_EQ(quiet.lines_with(scaler), 0) << quiet.err;
        EXPECT_EQ(quiet.messages(), std::vector<std::string>{}) << quiet.err;
        EXPECT_EQ(quiet.out, "wrote out.avi: 10 pictures, 160x120\n");
        const Result verbose = ffm(side, dir, {"convert", "-y", "--verbose", in, "out.avi"});
        ASSERT_EQ(verbose.status, 0) << verbose.err;
        EXPECT_GE(verbose.lines_with(scaler), 10) << "the fixture makes the scaler warn\n"
                                                  << verbose.err;
    }
}

}  // namespace
