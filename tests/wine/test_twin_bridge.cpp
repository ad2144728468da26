// The bridge of ffmpeg.dll under Wine against sibling doubles built as DLLs,
// compared with ffmpeg.so against the same doubles built for Linux; and
// narrow names in the conversion code page of two Windows locales.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/bridge_cases.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/streams.h"
#include "tests/wine/twin.h"

namespace {

const twin::Double kCmdline{"cmdline_full", "ffmpeg-0-11.dll"};
const twin::Double kBlocking{"cmdline_blocking", "ffmpeg-0-11.dll"};
const twin::Double kRecord{"record_full", "ffmpeg-0.dll"};

void expect_lines(const twin::Report &r, const std::vector<std::string> &lines) {
    for (const auto &l : lines) EXPECT_TRUE(r.has(l)) << l << "\n" << r.text;
}

// The sizes and rotations of the command-line table, each once.
std::vector<std::string> table_sizes() {
    std::vector<std::string> args;
    std::set<std::tuple<int32_t, int32_t, int32_t>> seen;
    for (const bridge_cases::Case &c : bridge_cases::all())
        if (seen.insert({c.w, c.h, c.rotate}).second)
            for (int32_t v : {c.w, c.h, c.rotate}) args.push_back(std::to_string(v));
    return args;
}

TEST(WineBridge, CommandLinesAndProgressEqualTheLinuxBuilds) {
    std::vector<std::string> args = {"bridge-args", "in.avi", "out.mpg"};
    const std::vector<std::string> sizes = table_sizes();
    args.insert(args.end(), sizes.begin(), sizes.end());
    const twin::Pair p =
        twin::run_both("args", {kCmdline}, args,
                       "has_audio 1\nsample_rate 22050\nframe_rate 15\nprogress 10 20 30 40\n"
                       "run_result 3\n");
    twin::expect_same(p);
    expect_lines(p.dll, {"by_file 1920x1200 rotate 3 result 2", "log arg transpose=1",
                         "log arg 1072x1728", "log arg -ar", "log arg 48000", "log arg 25",
                         "log run_argc 29", "log slots ok", "log progress_result 77",
                         "progress 0 30 40 10 20 4242", "log loads 1 unloads 1 held 0 0"});
    // The file prefix is for names a command line would misread; Windows
    // paths are plain file names there and reach the sibling unchanged.
    struct Case {
        const char *path, *so, *dll;
    };
    for (const Case &c : std::vector<Case>{
             {"-dash.avi", "file:-dash.avi", "file:-dash.avi"},
             {"concat:a.avi|b.avi", "file:concat:a.avi|b.avi", "file:concat:a.avi|b.avi"},
             {"C:\\clips\\in.avi", "file:C:\\clips\\in.avi", "C:\\clips\\in.avi"},
             {"C:/clips/in.avi", "file:C:/clips/in.avi", "C:/clips/in.avi"},
             {"\\\\server\\share\\in.avi", "\\\\server\\share\\in.avi",
              "\\\\server\\share\\in.avi"},
             {"sub/in.avi", "sub/in.avi", "sub/in.avi"}}) {
        SCOPED_TRACE(c.path);
        EXPECT_TRUE(p.so.has(std::string("plat.path_log arg ") + c.so)) << p.so.text;
        EXPECT_TRUE(p.dll.has(std::string("plat.path_log arg ") + c.dll)) << p.dll.text;
    }
}

TEST(WineBridge, CancelFromASecondThreadEndsTheRunningTranscode) {
    const twin::Pair p = twin::run_both("cancel", {kBlocking},
                                        {"bridge-cancel", "in.avi", "out.mpg"}, "run_result 3\n");
    twin::expect_same(p);
    expect_lines(p.dll, {"progress 0 3 4 1 2 user", "cancel started 1 held 1",
                         "cancel stop_nonzero 1 result 2", "log cancel -", "log run_end cancelled",
                         "cancel idle_stop_nonzero 1"});
    // The stop's load is the running transcode's instance: one load each
    // time, and every load given back.
    EXPECT_EQ(p.dll.starting("log loads "),
              std::vector<std::string>(2, "log loads 1 unloads 1 held 0 0"));
}

TEST(WineBridge, RecordsAndTheStillImageBitmapEqualTheLinuxBuilds) {
    const twin::Pair p =
        twin::run_both("records", {kRecord}, {"bridge-records", "in.avi", "out.vob"},
                       "progress 1 2 3 4\nrun_result 1\n");
    twin::expect_same(p);
    const std::string param = std::string("0b000000") + "02000000" + "00000000" +
                              "70616c2d64766400" + std::string(36 * 2, '0');
    expect_lines(p.dll, {"dvd null_frame_proc result 1", "log set_frame_proc 0 null 13 12",
                         "log param " + param, "log in <app>/transtemp.bmp", "image 1x1 result 1",
                         "image 720x576 result 1"});
    // What the sibling received is the bitmap left in the application's
    // directory: 54 header bytes and rows padded to 4 bytes.
    const auto received = p.dll.starting("image received ");
    const auto left = p.dll.starting("image app_dir_bitmap ");
    ASSERT_EQ(received.size(), 5u) << p.dll.text;
    ASSERT_EQ(left.size(), 5u) << p.dll.text;
    const char *sizes[] = {"58", "78", "78", "102", "1244214"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(received[i].substr(15), left[i].substr(21));
        EXPECT_EQ(received[i].substr(15, received[i].find(' ', 15) - 15), sizes[i]);
    }
}

TEST(WineBridge, NoSiblingBesideTheLibraryAndADecoyInTheCurrentDirectory) {
    const twin::Pair p = twin::run_both("absent", {}, {"bridge-absent", "in.avi", "out.mpg"});
    twin::expect_same(p);
    expect_lines(p.dll, {"absent by_file 0", "absent stop 0", "absent dvd 0", "absent image 0",
                         "absent held 0 0"});
    EXPECT_FALSE(p.dll.has("DECOY LOADED"));
}

// Wine takes the ANSI code page from the locale. Names outside ASCII reach
// the library in that code page and FFmpeg must still open them.
TEST(WineCodePage, NonAsciiNamesOpenInAWesternAndACjkLocale) {
    struct Case {
        const char *locale;
        unsigned code_page;
        const char *in, *out, *narrow_hex;
    };
    const std::string src = media::make("wine_cp_source.avi",
                                        "-f lavfi -i testsrc2=rate=10:duration=0.4:size=80x60 "
                                        "-c:v mpeg4");
    for (const Case &c : std::vector<Case>{
             {"en_US.UTF-8", 1252, "caf\xC3\xA9.avi", "caf\xC3\xA9_out.avi", "636166e92e617669"},
             {"ja_JP.UTF-8", 932, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.avi",
              "\xE5\x87\xBA\xE5\x8A\x9B.avi", "93fa967b8cea2e617669"}}) {
        SCOPED_TRACE(c.locale);
        twin::Sandbox box(twin::Side::dll, "codepage_" + std::to_string(c.code_page), {});
        const std::string in = box.dir() + "/" + c.in, out = box.dir() + "/" + c.out;
        files::copy_file(src, in);
        const twin::Report r = box.run({"codepage", in, out}, "LC_ALL=" + std::string(c.locale));
        ASSERT_EQ(r.status, 0) << r.text;
        expect_lines(r, {"plat.ansi_code_page " + std::to_string(c.code_page),
                         "codepage round_trip 1", "info named result 1",
                         "info named video_size 80x60", "codepage open_clip 0 size 80x60",
                         "encode named options 0x0 transcode 0 pictures 4 backwards 0"});
        EXPECT_EQ(r.starting("frame named want -1x-1 mode 0 result 1 size 80x60 ").size(), 1u);
        bool narrow_ok = false;
        for (const auto &l : r.platform)
            if (l.compare(0, 17, "plat.narrow_name ") == 0)
                narrow_ok = l.size() >= std::string(c.narrow_hex).size() &&
                            l.compare(l.size() - std::string(c.narrow_hex).size(),
                                      std::string::npos, c.narrow_hex) == 0;
        EXPECT_TRUE(narrow_ok) << r.text;
        // The output's name on disk is the same text, in UTF-8.
        EXPECT_EQ(media::count_frames(out), media::pictures_on_clock(src, 25));
    }
}

}  // namespace

namespace {

// A host's UTF-16 name reaches the plug-in's file unchanged, also when the
// ANSI code page lacks its characters (Japanese and Greek under 1252, Korean
// and an accented Latin letter under 932); narrowed to the code page it would
// name no file. The picture drawn is the one drawn for an ASCII name.
TEST(WineCodePage, NamesOutsideTheCodePageOpenAndRenderThroughThePlugin) {
    const std::string src = media::make("wine_cp_source.avi",
                                        "-f lavfi -i testsrc2=rate=10:duration=0.4:size=80x60 "
                                        "-c:v mpeg4");
    for (const char *locale : {"en_US.UTF-8", "ja_JP.UTF-8"}) {
        SCOPED_TRACE(locale);
        twin::Sandbox box(twin::Side::dll, "codepage_plugin", {});
        const auto render_of = [&](const std::string &name) {
            const std::string in = box.dir() + "/" + name;
            files::copy_file(src, in);
            const twin::Report r =
                box.run({"codepage", in, box.dir() + "/out.avi"}, "LC_ALL=" + std::string(locale));
            EXPECT_EQ(r.status, 0) << r.text;
            EXPECT_TRUE(r.has("codepage open_clip 0 size 80x60")) << name << "\n" << r.text;
            const auto lines = r.starting("plugin object named render 0 picture ");
            EXPECT_EQ(lines.size(), 1u) << name << "\n" << r.text;
            return std::make_pair(r, lines.empty() ? std::string() : lines[0]);
        };
        const std::string ascii = render_of("ascii.avi").second;
        ASSERT_EQ(ascii.substr(ascii.size() < 8 ? 0 : ascii.size() - 8), " drawn 1");
        const bool western = std::string(locale) == "en_US.UTF-8";
        const std::vector<std::string> names =
            western ? std::vector<std::string>{"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.avi",
                                               "\xCE\xB1\xCE\xB2\xCE\xB3.avi"}
                    : std::vector<std::string>{"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4.avi",
                                               "caf\xC3\xA9.avi"};
        for (const std::string &name : names) {
            SCOPED_TRACE(name);
            const auto [report, render] = render_of(name);
            EXPECT_TRUE(report.has("codepage unrepresentable")) << report.text;
            EXPECT_EQ(render, ascii);
        }
    }
}

}  // namespace
