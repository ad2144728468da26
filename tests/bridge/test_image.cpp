// FFM_TranscodeVideoFromImage, run by a helper program copied into each
// test's directory: the bitmap goes into the application's directory, which
// is then that test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/bridge/bridge_test_util.h"
#include "tests/bridge/sandbox.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

namespace {

using namespace bridge_test;
using files::exists;
using Bytes = std::vector<uint8_t>;

// The runner's "key value" lines.
struct RunnerOutput {
    // Kept in output order, with repeated keys preserved, since the runner may print several
    // progress lines.
    std::vector<std::pair<std::string, std::string>> lines;
    std::string value(const std::string &key) const {
        for (const auto &l : lines)
            if (l.first == key) return l.second;
        // A visible marker, so that a line the runner failed to print shows up in the failure
        // message and cannot pass for an empty value.
        return "<none>";
    }
    std::vector<std::string> values(const std::string &key) const {
        std::vector<std::string> v;
        for (const auto &l : lines)
            if (l.first == key) v.push_back(l.second);
        return v;
    }
};

// One call's arguments, with defaults that succeed. Tests change just the fields they are about.
// The values 5, 9 and 77 differ from one another so that each can be recognised in the double's
// log.
struct ImageCall {
    std::string out = "out.vob";
    int32_t width = 720, height = 576, value = 5, image_value = 9;
    long long frame_proc_arg = 77;
    bool frame_proc = true;
    long long user = kWideUser;
};

// Passes the call to the runner as positional words, so their order must match what the runner
// expects. The output path is quoted because it may hold characters the shell would act on, such
// as the newline in a refusal case.
RunnerOutput run(const Sandbox &box, const ImageCall &c) {
    std::ostringstream args;
    args << media::sh_quote(c.out) << ' ' << c.width << ' ' << c.height << ' ' << c.value << ' '
         << c.image_value << ' ' << c.frame_proc_arg << ' ' << (c.frame_proc ? "set" : "null")
         << ' ' << c.user;
    RunnerOutput out;
    std::istringstream ss(box.run_image(args.str()));
    std::string line;
    while (std::getline(ss, line)) {
        // Splits at the first space only, so "progress 0 30 40 10 20 7" becomes the key "progress"
        // with the rest as its value. A line without a space becomes a key with an empty value.
        const auto sp = line.find(' ');
        out.lines.emplace_back(line.substr(0, sp),
                               sp == std::string::npos ? "" : line.substr(sp + 1));
    }
    return out;
}

// The sibling is loaded in the runner's process, so the runner has to say whether it is still
// there at the end. Comparing the two counts also holds when there was no load at all.
void expect_released(const Sandbox &box, const RunnerOutput &out) {
    const Log log = box.log();
    EXPECT_EQ(log.count("load"), log.count("unload"));
    EXPECT_EQ(out.value("sibling_loaded"), "0");
}

TEST(StillImage, WritesTheBitmapRegistersAndTranscodes) {
    Sandbox box("image_call");
    box.install(DOUBLE_RECORD_FULL, Sibling::record)
        .install_runner()
        .configure("progress 10 20 30 40\n");
    ImageCall call;
    const RunnerOutput out = run(box, call);
    EXPECT_EQ(out.value("result"), "1");

    const Log log = box.log();
    EXPECT_EQ(log.keys(), (std::vector<std::string>{"set_frame_proc", "set_progress", "transcode",
                                                    "in", "out", "param", "input_size",
                                                    "record_reserved", "progress_result"}));
    // The callback's address is valid only in the runner's process, so the expected text comes
    // from the runner's output.
    EXPECT_EQ(log.value("set_frame_proc"),
              "0 " + out.value("frame_proc") + " " + std::to_string(call.user) + " 77");
    EXPECT_EQ(log.value("set_progress"), "0 relay record");
    EXPECT_EQ(log.value("transcode"), "0 0");
    // The caller supplies no input path: the sibling is given the full path of the bitmap written
    // for it.
    EXPECT_EQ(log.value("in"), box.dir() + "/transtemp.bmp");
    EXPECT_EQ(log.value("out"), "out.vob");
    // The caller's value, then 1, then the image value, which the DVD export leaves at 0.
    EXPECT_EQ(log.value("param"), param_hex(5, 1, 9));
    EXPECT_EQ(log.value("record_reserved"), "0");

    // Progress reached the caller reordered, and its result the sibling.
    EXPECT_EQ(out.values("progress"),
              std::vector<std::string>{"0 30 40 10 20 " + std::to_string(call.user)});
    // 55 is what the runner's own callback returned, so the result made it back through the bridge
    // to the sibling.
    EXPECT_EQ(log.value("progress_result"), "55");

    // The bitmap the sibling saw is the one left in the application's directory.
    EXPECT_EQ(log.value("input_size"), "1244214");
    const Bytes seen = files::read_u8(box.dir() + "/received.bin");
    EXPECT_EQ(seen.size(), 1244214u);
    // The copy taken during the call equals the file found afterwards, so the bitmap was complete
    // before the transcode started and is not removed or altered later.
    EXPECT_EQ(files::read_u8(box.dir() + "/transtemp.bmp"), seen);
    expect_released(box, out);
}

TEST(StillImage, BitmapBytesForEachWidth) {
    Sandbox box("image_widths");
    box.install(DOUBLE_RECORD_FULL, Sibling::record).install_runner();
    // The shapes share one sandbox, so a smaller bitmap written after a larger one must also end
    // up with its own exact size.
    for (const BitmapShape &t : bitmap_shapes()) {
        SCOPED_TRACE(std::to_string(t.width) + "x" + std::to_string(t.height));
        ImageCall call;
        call.width = t.width;
        call.height = t.height;
        // Each call overwrites the previous bitmap.
        ASSERT_EQ(run(box, call).value("result"), "1");
        const Bytes b = files::read_u8(box.dir() + "/received.bin");
        // Asserted, not just expected, because the header checks below index into the bytes.
        ASSERT_EQ(b.size(), static_cast<size_t>(t.file_size));
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(le32(b, 2), static_cast<uint32_t>(t.file_size));
        // The pixels start right after the headers, 14 + 40 = 54 bytes, with no palette in
        // between.
        EXPECT_EQ(le32(b, 10), 54u);
        EXPECT_EQ(le32(b, 18), static_cast<uint32_t>(t.width));
        // Stored as a positive number, which in this format means the rows run from bottom to top.
        EXPECT_EQ(le32(b, 22), static_cast<uint32_t>(t.height));
        EXPECT_EQ(b[28], 24);
        // The stride includes the padding that brings each row to a multiple of four bytes: a 2
        // pixel row takes 6 bytes and is stored as 8.
        EXPECT_EQ(le32(b, 34), static_cast<uint32_t>(t.stride * t.height));
        // The image is entirely black and the row padding is zero as well. Stopping at the first
        // difference avoids a failure message for each of a million bytes.
        for (size_t i = 54; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << " @" << i;
    }
}

TEST(StillImage, NullFrameProcIsPassedAsNull) {
    Sandbox box("image_null_frame_proc");
    box.install(DOUBLE_RECORD_FULL, Sibling::record).install_runner();
    ImageCall call;
    call.frame_proc = false;
    call.user = 3;
    call.frame_proc_arg = 2;
    const RunnerOutput out = run(box, call);
    EXPECT_EQ(out.value("result"), "1");
    EXPECT_EQ(box.log().value("set_frame_proc"), "0 null 3 2");
}

TEST(StillImage, ReportsMapToBridgeResults) {
    Sandbox box("image_results");
    box.install(DOUBLE_RECORD_FULL, Sibling::record).install_runner();
    const struct {
        int report;
        const char *result;
    } table[] = {{1, "1"}, {3, "2"}, {0, "0"}, {2, "0"}, {-3, "0"}};
    for (const auto &t : table) {
        box.configure("run_result " + std::to_string(t.report) + "\n");
        // Each row starts a new runner process, so no state carries over inside the bridge from
        // one report to the next.
        const RunnerOutput out = run(box, ImageCall{});
        EXPECT_EQ(out.value("result"), t.result) << t.report;
        expect_released(box, out);
    }
}

TEST(StillImage, WithoutTheLibraryOrAnEntryPointReturnsZeroAndWritesNothing) {
    {
        Sandbox box("image_no_library");
        box.install_runner();
        EXPECT_EQ(run(box, ImageCall{}).value("result"), "0");
        // The bitmap must not appear when there is no sibling to read it, so loading comes before
        // writing.
        EXPECT_FALSE(exists(box.dir() + "/transtemp.bmp"));
    }
    for (const char *variant :
         {DOUBLE_RECORD_NO_FRAME_PROC, DOUBLE_RECORD_NO_PROGRESS, DOUBLE_RECORD_NO_TRANSCODE}) {
        Sandbox box("image_missing_entry");
        box.install(variant, Sibling::record).install_runner();
        const RunnerOutput out = run(box, ImageCall{});
        EXPECT_EQ(out.value("result"), "0") << variant;
        const Log log = box.log();
        EXPECT_EQ(log.count("load"), 1) << variant;
        EXPECT_TRUE(log.keys().empty()) << variant << ": something was registered or run";
        // Looking up the entry points also comes before writing, whichever one of the three is
        // absent.
        EXPECT_FALSE(exists(box.dir() + "/transtemp.bmp")) << variant;
        expect_released(box, out);
    }
}

// The application directory plus "transtemp.bmp" must fit 260 UTF-16 units
// with the terminator: a directory of 246 units fits, 247 do not. Units, not
// bytes: "é" is one unit and two bytes.
TEST(StillImage, TemporaryPathMustFit260Units) {
    const struct {
        const char *name;
        // Counts the trailing slash: 246 + 13 for "transtemp.bmp" + 1 for the terminator makes
        // exactly 260.
        size_t dir_units;
        bool multibyte;
        bool fits;
    } table[] = {{"fits_246", 246, false, true},
                 {"too_long_247", 247, false, false},
                 {"fits_246_multibyte", 246, true, true},
                 {"too_long_300", 300, false, false}};
    for (const auto &t : table) {
        Sandbox base(std::string("image_dir_") + t.name);
        // base/<filler>/ with the filler chosen to give the length wanted.
        const size_t base_units = base.dir().size() + 1;  // ASCII, with the '/'
        // Guarantees at least two filler units. Without it the unsigned subtraction below could
        // wrap round to a huge length.
        ASSERT_LT(base_units + 2, t.dir_units);
        // With a base of 40 units, slash included, a directory of 246 needs 246 - 40 - 1 = 205
        // units of filler.
        const size_t filler_units = t.dir_units - base_units - 1;  // the trailing '/'
        std::string filler;
        size_t name_bytes = 0;
        for (size_t i = 0; i < filler_units; ++i) {
            // Starts a new directory level, with the slash counting as one of the units. The
            // second condition keeps the last unit from being a slash, which would leave the path
            // ending in two.
            if (name_bytes >= 200 && i + 1 < filler_units) {  // names stay below 255 bytes
                filler += '/';
                name_bytes = 0;
            } else if (t.multibyte && i % 2 == 0) {
                // One unit but two bytes. For the 40 unit base, a 246 unit path built this way is
                // 349 bytes long, so a check that counted bytes would wrongly refuse it.
                filler += "\xC3\xA9";
                name_bytes += 2;
            } else {
                filler += 'd';
                ++name_bytes;
            }
        }
        const std::string app_dir = base.dir() + "/" + filler;
        files::make_dirs(app_dir);

        // The runner and its libraries move into the deep directory.
        for (const char *lib : {"/ffmpeg.so", "/ZTRASTER.so"})
            files::copy_file(base.dir() + lib, app_dir + lib);
        files::copy_file(FFM_IMAGE_RUNNER, app_dir + "/image_runner", true);
        // The double takes the sibling's file name, so the bridge finds it beside the library in
        // the deep directory.
        files::copy_file(DOUBLE_RECORD_FULL, app_dir + "/ffmpeg-0.so");
        const std::string runner = app_dir + "/image_runner";
        ASSERT_TRUE(exists(runner));
        int status = -1;
        // The words follow the same order as in run(): a 2x2 image, zeros for the numbers and no
        // frame callback.
        const std::string out =
            media::run(media::sh_quote(runner) + " out.vob 2 2 0 0 0 null 0", &status);
        ASSERT_EQ(status, 0) << out;
        const bool wrote = exists(app_dir + "/transtemp.bmp");
        // The double creates its log in its own directory, so the file's presence shows that the
        // sibling was loaded.
        const bool loaded = exists(app_dir + "/double.log");
        if (t.fits) {
            EXPECT_NE(out.find("result 1"), std::string::npos) << t.name << ": " << out;
            EXPECT_TRUE(wrote) << t.name;
            const std::string text = files::read_bytes(app_dir + "/double.log");
            // The newlines on both sides make this match a whole log line, so a truncated or
            // extended path fails.
            EXPECT_NE(text.find("\nin " + app_dir + "/transtemp.bmp\n"), std::string::npos) << text;
        } else {
            EXPECT_NE(out.find("result 0"), std::string::npos) << t.name << ": " << out;
            EXPECT_FALSE(wrote) << t.name;
            EXPECT_FALSE(loaded) << t.name << ": the sibling was loaded";
        }
    }
}

TEST(StillImage, ABitmapThatCannotBeWrittenIsNotTranscoded) {
    Sandbox box("image_unwritable");
    box.install(DOUBLE_RECORD_FULL, Sibling::record).install_runner();
    // A directory in the way: even root cannot create the file.
    ASSERT_EQ(::mkdir((box.dir() + "/transtemp.bmp").c_str(), 0755), 0);
    const RunnerOutput out = run(box, ImageCall{});
    EXPECT_EQ(out.value("result"), "0");
    const Log log = box.log();
    // Both registrations have already happened when the bitmap is written, and a failed write ends
    // the call before the transcode. The sibling must still be released.
    EXPECT_EQ(log.keys(), (std::vector<std::string>{"set_frame_proc", "set_progress"}));
    expect_released(box, out);
}

TEST(StillImage, RefusalsComeBeforeLoadingOrWriting) {
    // The 40000x40000 case needs 120000 bytes a row, 4800000000 in all, which is more than the 32
    // bit size fields of a bitmap can hold.
    const struct {
        const char *name;
        std::string out;
        int32_t w, h;
    } table[] = {{"zero_width", "out.vob", 0, 576},
                 {"negative_height", "out.vob", 720, -1},
                 {"oversized", "out.vob", 40000, 40000},
                 {"control_out", "out\n.vob", 720, 576}};
    for (const auto &t : table) {
        // A sandbox for each row, so that a load or a bitmap found there can only come from that
        // row's call.
        Sandbox box(std::string("image_refused_") + t.name);
        box.install(DOUBLE_RECORD_FULL, Sibling::record).install_runner();
        ImageCall call;
        call.out = t.out;
        call.width = t.w;
        call.height = t.h;
        EXPECT_EQ(run(box, call).value("result"), "0") << t.name;
        EXPECT_EQ(box.log().count("load"), 0) << t.name;
        EXPECT_FALSE(exists(box.dir() + "/transtemp.bmp")) << t.name;
    }
}

TEST(StillImage, UnsafeOutputPathGetsTheFilePrefix) {
    Sandbox box("image_out_prefix");
    box.install(DOUBLE_RECORD_FULL, Sibling::record).install_runner();
    ImageCall call;
    call.out = "-target";
    EXPECT_EQ(run(box, call).value("result"), "1");
    // The output path follows the same rule as in the other exports: a leading dash gets the
    // prefix, so it cannot be read as an option.
    EXPECT_EQ(box.log().value("out"), "file:-target");
}

}  // namespace
