// FFM_TranscodeVideoFromImage, run by a helper program copied into each
// test's directory: the bitmap goes into the application's directory, which
// is then that test's own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bridge_test_util.h"
#include "sandbox.h"
#include "tests/support/media.h"

namespace {

using namespace bridge_test;
using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool exists(const std::string &p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

uint32_t le32(const Bytes &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The runner's "key value" lines.
struct RunnerOutput {
    std::vector<std::pair<std::string, std::string>> lines;
    std::string value(const std::string &key) const {
        for (const auto &l : lines)
            if (l.first == key) return l.second;
        return "<none>";
    }
    std::vector<std::string> values(const std::string &key) const {
        std::vector<std::string> v;
        for (const auto &l : lines)
            if (l.first == key) v.push_back(l.second);
        return v;
    }
};

struct ImageCall {
    std::string out = "out.vob";
    int32_t width = 720, height = 576, value = 5, image_value = 9;
    long long frame_proc_arg = 77;
    bool frame_proc = true;
    long long user = kWideUser;
};

RunnerOutput run(const Sandbox &box, const ImageCall &c) {
    std::ostringstream args;
    args << media::sh_quote(c.out) << ' ' << c.width << ' ' << c.height << ' ' << c.value << ' '
         << c.image_value << ' ' << c.frame_proc_arg << ' ' << (c.frame_proc ? "set" : "null")
         << ' ' << c.user;
    RunnerOutput out;
    std::istringstream ss(box.run_image(args.str()));
    std::string line;
    while (std::getline(ss, line)) {
        const auto sp = line.find(' ');
        out.lines.emplace_back(line.substr(0, sp),
                               sp == std::string::npos ? "" : line.substr(sp + 1));
    }
    return out;
}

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
    EXPECT_EQ(log.value("set_frame_proc"),
              "0 " + out.value("frame_proc") + " " + std::to_string(call.user) + " 77");
    EXPECT_EQ(log.value("set_progress"), "0 relay record");
    EXPECT_EQ(log.value("transcode"), "0 0");
    EXPECT_EQ(log.value("in"), box.dir() + "/transtemp.bmp");
    EXPECT_EQ(log.value("out"), "out.vob");
    EXPECT_EQ(log.value("param"), param_hex(5, 1, 9));
    EXPECT_EQ(log.value("record_reserved"), "0");

    // Progress reached the caller reordered, and its result the sibling.
    EXPECT_EQ(out.values("progress"),
              std::vector<std::string>{"0 30 40 10 20 " + std::to_string(call.user)});
    EXPECT_EQ(log.value("progress_result"), "55");

    // The bitmap the sibling saw is the one left in the application's directory.
    EXPECT_EQ(log.value("input_size"), "1244214");
    const Bytes seen = read_file(box.dir() + "/received.bin");
    EXPECT_EQ(seen.size(), 1244214u);
    EXPECT_EQ(read_file(box.dir() + "/transtemp.bmp"), seen);
    expect_released(box, out);
}

TEST(StillImage, BitmapBytesForEachWidth) {
    Sandbox box("image_widths");
    box.install(DOUBLE_RECORD_FULL, Sibling::record).install_runner();
    const struct {
        int32_t w, h;
        uint32_t stride, file_size;
    } table[] = {{1, 1, 4, 58},  {2, 1, 8, 62},  {3, 1, 12, 66},
                 {4, 1, 12, 66}, {4, 2, 12, 78}, {720, 576, 2160, 1244214}};
    for (const auto &t : table) {
        ImageCall call;
        call.width = t.w;
        call.height = t.h;
        // Each call overwrites the previous bitmap.
        ASSERT_EQ(run(box, call).value("result"), "1") << t.w;
        const Bytes b = read_file(box.dir() + "/received.bin");
        ASSERT_EQ(b.size(), t.file_size) << t.w;
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(le32(b, 2), t.file_size);
        EXPECT_EQ(le32(b, 10), 54u);
        EXPECT_EQ(le32(b, 18), static_cast<uint32_t>(t.w));
        EXPECT_EQ(le32(b, 22), static_cast<uint32_t>(t.h));
        EXPECT_EQ(b[28], 24);
        EXPECT_EQ(le32(b, 34), t.stride * t.h);
        for (size_t i = 54; i < b.size(); ++i) ASSERT_EQ(b[i], 0) << t.w << " @" << i;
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
        ASSERT_LT(base_units + 2, t.dir_units);
        const size_t filler_units = t.dir_units - base_units - 1;  // the trailing '/'
        std::string filler;
        size_t name_bytes = 0;
        for (size_t i = 0; i < filler_units; ++i) {
            if (name_bytes >= 200 && i + 1 < filler_units) {  // names stay below 255 bytes
                filler += '/';
                name_bytes = 0;
            } else if (t.multibyte && i % 2 == 0) {
                filler += "\xC3\xA9";
                name_bytes += 2;
            } else {
                filler += 'd';
                ++name_bytes;
            }
        }
        const std::string app_dir = base.dir() + "/" + filler;
        media::make_dirs(app_dir);

        // The runner and its libraries move into the deep directory.
        const std::string q = media::sh_quote(app_dir);
        media::run("cp " + media::sh_quote(base.dir()) + "/ffmpeg.so " +
                   media::sh_quote(base.dir()) + "/ZTRASTER.so " + q + " && cp " +
                   media::sh_quote(FFM_IMAGE_RUNNER) + " " + q + "/image_runner && cp " +
                   media::sh_quote(DOUBLE_RECORD_FULL) + " " + q + "/ffmpeg-0.so");
        const std::string runner = app_dir + "/image_runner";
        ASSERT_TRUE(exists(runner));
        int status = -1;
        const std::string out =
            media::run(media::sh_quote(runner) + " out.vob 2 2 0 0 0 null 0", &status);
        ASSERT_EQ(status, 0) << out;
        const bool wrote = exists(app_dir + "/transtemp.bmp");
        const bool loaded = exists(app_dir + "/double.log");
        if (t.fits) {
            EXPECT_NE(out.find("result 1"), std::string::npos) << t.name << ": " << out;
            EXPECT_TRUE(wrote) << t.name;
            std::ifstream log(app_dir + "/double.log");
            const std::string text((std::istreambuf_iterator<char>(log)),
                                   std::istreambuf_iterator<char>());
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
    EXPECT_EQ(log.keys(), (std::vector<std::string>{"set_frame_proc", "set_progress"}));
    expect_released(box, out);
}

TEST(StillImage, RefusalsComeBeforeLoadingOrWriting) {
    const struct {
        const char *name;
        std::string out;
        int32_t w, h;
    } table[] = {{"zero_width", "out.vob", 0, 576},
                 {"negative_height", "out.vob", 720, -1},
                 {"oversized", "out.vob", 40000, 40000},
                 {"control_out", "out\n.vob", 720, 576}};
    for (const auto &t : table) {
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
    EXPECT_EQ(box.log().value("out"), "file:-target");
}

}  // namespace
