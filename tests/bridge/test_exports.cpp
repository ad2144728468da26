// The transcode exports against real shared libraries: a copy of ffmpeg.so
// loading test doubles of its siblings at run time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "tests/bridge/bridge_test_util.h"
#include "tests/bridge/sandbox.h"
#include "tests/support/bridge_cases.h"

namespace {

using namespace bridge_test;
using bridge_cases::Args;

const std::string kIn = bridge_cases::kIn;
const std::string kOut = bridge_cases::kOut;

// ---- Progress callback that records what it gets ------------------------------

struct ProgressCall {
    // The five leading callback arguments in the order they arrived, so that a reordering can be
    // checked slot by slot.
    int32_t v[5];
    intptr_t user;
};
std::mutex g_progress_lock;
// Shared by the tests of both exports. A test that inspects it must clear it first, because
// expect_reordered_progress requires exactly one entry.
std::vector<ProgressCall> g_progress;

// Stores the arguments unchanged and returns 4242, a marker the tests look for under
// progress_result in the double's log. That proves the callback's return value travels back to the
// sibling.
int32_t FFM_CALL record_progress(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e,
                                 intptr_t user) {
    std::lock_guard<std::mutex> lock(g_progress_lock);
    g_progress.push_back(ProgressCall{{a, b, c, d, e}, user});
    return 4242;
}

// Expects the callback to have seen the double's "progress 10 20 30 40" as 0, 30, 40, 10, 20: a
// leading zero, then the third and fourth values, then the first and second. The size check must
// come before g_progress[0] is read. Being an ASSERT inside a helper, it ends this function but
// not the test that called it.
void expect_reordered_progress(intptr_t user) {
    std::lock_guard<std::mutex> lock(g_progress_lock);
    ASSERT_EQ(g_progress.size(), 1u);
    const int32_t expected[5] = {0, 30, 40, 10, 20};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(g_progress[0].v[i], expected[i]) << i;
    EXPECT_EQ(g_progress[0].user, user);
}

// Calls the export with the arguments most tests don't vary already filled in. The sixth and
// eighth get a fixed nonzero value that no expectation mentions. Taking the paths as std::string
// means this helper cannot pass null, so NullPathsAreRefused calls the export itself.
int32_t transcode(Sandbox &box, const std::string &out, int32_t w, int32_t h, const std::string &in,
                  int32_t rotate, FFM_TransProgressProc proc = &record_progress,
                  intptr_t user = kWideUser) {
    auto fn = box.fn<TranscodeByFileFn>("FFM_TranscodeVideoByFile");
    return fn(out.c_str(), w, h, in.c_str(), rotate, 0x5EED, proc, 0x5EED, user);
}

// ---- FFM_TranscodeVideoByFile -------------------------------------------------------

// Every case of the table through the export: the double's media query
// reports the case's facts (its defaults where the case has none).
class CommandLineVector : public testing::TestWithParam<bridge_cases::Case> {};

TEST_P(CommandLineVector, ReachesTheSiblingByteForByteInItsSlots) {
    const bridge_cases::Case &c = GetParam();
    Sandbox box(std::string("vector_") + c.name);
    box.install(DOUBLE_CMDLINE_FULL, Sibling::command_line)
        .configure(c.facts ? bridge_cases::double_cfg(*c.facts) : "");

    EXPECT_EQ(transcode(box, kOut, c.w, c.h, kIn, c.rotate), 1);

    // The expected list also supplies the expected run_argc, so a count that disagrees with the
    // arguments logged fails even when the arguments themselves match.
    const Args expected = bridge_cases::with_tail(c.tail, kIn);
    const Log log = box.log();
    EXPECT_EQ(log.value("media_info_path"), kIn);
    EXPECT_EQ(log.values("arg"), expected);
    EXPECT_EQ(log.value("run_argc"), std::to_string(expected.size()));
    EXPECT_EQ(log.value("slots"), "ok");
    EXPECT_EQ(log.value("record_reserved"), "0");
    box.expect_released(Sibling::command_line);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLineVector, testing::ValuesIn(bridge_cases::all()),
                         bridge_cases::test_name);

// The double is set to report 3, which would come back as 2 if the run took place. Getting 1
// together with no run_argc line shows that the result was decided after the media query alone.
TEST(CommandLine, NoVideoReturnsOneWithoutRunning) {
    Sandbox box("no_video");
    box.install(DOUBLE_CMDLINE_FULL, Sibling::command_line)
        .configure("has_video 0\nrun_result 3\n");
    EXPECT_EQ(transcode(box, kOut, 640, 480, kIn, 0), 1);
    const Log log = box.log();
    EXPECT_EQ(log.count("media_info_path"), 1);
    EXPECT_EQ(log.count("run_argc"), 0);
    box.expect_released(Sibling::command_line);
}

TEST(CommandLine, ReportsMapToBridgeResults) {
    Sandbox box("results");
    box.install(DOUBLE_CMDLINE_FULL, Sibling::command_line);
    // A report of 1 gives 1 and a report of 3, the cancelled case, gives 2. The other reports
    // listed, negative ones included, give 0.
    const struct {
        int report, result;
    } table[] = {{1, 1}, {3, 2}, {0, 0}, {2, 0}, {4, 0}, {-1, 0}, {-3, 0}};
    for (const auto &t : table) {
        // The double is installed once and reconfigured for each row, so every call has to load
        // the library, run it and release it again.
        box.configure("run_result " + std::to_string(t.report) + "\n");
        EXPECT_EQ(transcode(box, kOut, 640, 480, kIn, 0), t.result) << t.report;
        box.expect_released(Sibling::command_line);
    }
    // The log accumulates over the loop, one run per table row. Change this number when adding or
    // removing a row.
    EXPECT_EQ(box.log().count("run_argc"), 7);
}

TEST(CommandLine, ProgressArrivesReorderedAndItsResultReachesTheSibling) {
    Sandbox box("progress");
    box.install(DOUBLE_CMDLINE_FULL, Sibling::command_line).configure("progress 10 20 30 40\n");
    // Drops whatever earlier tests recorded, since the check below accepts exactly one call.
    g_progress.clear();
    EXPECT_EQ(transcode(box, kOut, 640, 480, kIn, 0, &record_progress, kWideUser), 1);
    expect_reordered_progress(kWideUser);
    EXPECT_EQ(box.log().value("progress_result"), "4242");
    box.expect_released(Sibling::command_line);
}

// The double still reports progress here, so the bridge has to cope with the null pointer itself.
// The sibling then gets 0 as the callback's result.
TEST(CommandLine, NullProgressCallbackIsNotCalled) {
    Sandbox box("null_progress");
    box.install(DOUBLE_CMDLINE_FULL, Sibling::command_line).configure("progress 10 20 30 40\n");
    EXPECT_EQ(transcode(box, kOut, 640, 480, kIn, 0, nullptr, 7), 1);
    EXPECT_EQ(box.log().value("progress_result"), "0");
}

TEST(CommandLine, WithoutTheLibraryBothExportsReturnZero) {
    // Nothing is installed in this sandbox, so the sibling cannot be found next to the library
    // under test.
    Sandbox box("no_library");
    EXPECT_EQ(transcode(box, kOut, 640, 480, kIn, 0), 0);
    EXPECT_EQ(box.fn<TranscodeStopFn>("FFM_TranscodeStop")(), 0);
}

TEST(CommandLine, MissingRequiredEntryPointReturnsZeroAndReleases) {
    // Each variant lacks one entry point the transcode needs. The library is loaded once, but
    // neither the media query nor the run may happen, and the load must still be balanced by a
    // release.
    for (const char *variant : {DOUBLE_CMDLINE_NO_RUN, DOUBLE_CMDLINE_NO_MEDIA_INFO}) {
        Sandbox box("missing_entry");
        box.install(variant, Sibling::command_line);
        EXPECT_EQ(transcode(box, kOut, 640, 480, kIn, 0), 0) << variant;
        const Log log = box.log();
        EXPECT_EQ(log.count("load"), 1) << variant;
        EXPECT_EQ(log.count("media_info_path"), 0) << variant;
        EXPECT_EQ(log.count("run_argc"), 0) << variant;
        box.expect_released(Sibling::command_line);
    }
}

TEST(CommandLine, SiblingIsNotLoadedFromTheCurrentDirectory) {
    Sandbox box("not_from_cwd");
    Sandbox elsewhere("cwd_holds_sibling");
    // The sibling exists only in the second sandbox, which becomes the current directory for the
    // call. A lookup that considered the current directory would find it there, return nonzero and
    // leave a load line in that sandbox's log.
    elsewhere.install(DOUBLE_CMDLINE_FULL, Sibling::command_line);
    char old[4096];
    ASSERT_NE(::getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(::chdir(elsewhere.dir().c_str()), 0);
    // The result is kept and checked only after the old directory is restored. The current
    // directory belongs to the whole process, so later tests would otherwise run from the wrong
    // place.
    const int32_t r = transcode(box, kOut, 640, 480, kIn, 0);
    ASSERT_EQ(::chdir(old), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(elsewhere.log().count("load"), 0);
}

// ---- Paths ---------------------------------------------------------------------------

struct PathCase {
    const char *name;
    std::string in, out;
    // True when the call must return 0 without loading the sibling. The two expected paths below
    // are then left empty and not read.
    bool refused;
    // The paths as the sibling should receive them, with "file:" in front where the bridge is
    // expected to add it.
    std::string in_passed, out_passed;
};

// Test names carry the case; print only the name in messages.
void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }

class CommandLinePaths : public testing::TestWithParam<PathCase> {};

// For an accepted case, the input path has to show up in two places, the media query and the
// argument list, in the same rewritten form.
TEST_P(CommandLinePaths, AreMadeSafeOrRefusedBeforeLoading) {
    const PathCase &c = GetParam();
    Sandbox box(std::string("paths_") + c.name);
    box.install(DOUBLE_CMDLINE_FULL, Sibling::command_line);
    const int32_t r = transcode(box, c.out, 640, 480, c.in, 4);
    const Log log = box.log();
    if (c.refused) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(log.count("load"), 0) << "refused only after loading";
        // A refused call leaves no media query or arguments in the log, so the checks below don't
        // apply.
        return;
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(log.value("media_info_path"), c.in_passed);
    const Args args = log.values("arg");
    // With 640x480 and rotate 4 the command line has 21 arguments: the input at index 5 and the
    // output last, at index 20. The size is asserted first because both indexes depend on it. A
    // change to the arguments built for this case moves these numbers.
    ASSERT_EQ(args.size(), 21u);
    EXPECT_EQ(args[5], c.in_passed);
    EXPECT_EQ(args[20], c.out_passed);
    box.expect_released(Sibling::command_line);
}

// The limit is 255 bytes: k255 must pass unchanged and k256 must be refused.
const std::string k255(255, 'p');
const std::string k256(256, 'p');
// The limit applies after the prefix is added. These 2 + 248 = 250 bytes become 255 with the five
// of "file:", which just fits. One more byte in kUrl251 makes 256, which is refused although the
// bare path is shorter than k255.
const std::string kUrl250 = "x:" + std::string(248, 'u');
const std::string kUrl251 = "x:" + std::string(249, 'u');

// A leading dash, or an opening that reads like a protocol name followed by a colon or comma, gets
// the prefix, so the sibling sees a file name and not an option or a URL. The colon in
// "dir/out:1.mpg" comes after a slash and leaves that path alone. Control characters are refused,
// not rewritten.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLinePaths,
    testing::Values(
        PathCase{"ordinary", "in.avi", "dir/out:1.mpg", false, "in.avi", "dir/out:1.mpg"},
        PathCase{"dash_out", "in.avi", "-f", false, "in.avi", "file:-f"},
        PathCase{"dash_in", "-", "out.mpg", false, "file:-", "out.mpg"},
        PathCase{"concat_in", "concat:a.avi|b.avi", "out.mpg", false, "file:concat:a.avi|b.avi",
                 "out.mpg"},
        PathCase{"subfile_in", "subfile,,start,0,end,1,,:a", "o", false,
                 "file:subfile,,start,0,end,1,,:a", "o"},
        PathCase{"tcp_out", "in.avi", "tcp://host:9", false, "in.avi", "file:tcp://host:9"},
        PathCase{"longest_plain", k255, k255, false, k255, k255},
        PathCase{"longest_prefixed", kUrl250, kUrl250, false, "file:" + kUrl250, "file:" + kUrl250},
        PathCase{"in_too_long", k256, "out.mpg", true, "", ""},
        PathCase{"out_too_long", "in.avi", k256, true, "", ""},
        PathCase{"prefixed_too_long", kUrl251, "out.mpg", true, "", ""},
        PathCase{"control_in", "in\n.avi", "out.mpg", true, "", ""},
        PathCase{"control_out", "in.avi", "out\x1b.mpg", true, "", ""}),
    [](const testing::TestParamInfo<PathCase> &i) { return std::string(i.param.name); });

TEST(CommandLinePaths, NullPathsAreRefused) {
    Sandbox box("null_paths");
    box.install(DOUBLE_CMDLINE_FULL, Sibling::command_line);
    auto fn = box.fn<TranscodeByFileFn>("FFM_TranscodeVideoByFile");
    // Each path is null in turn while the other is valid, so neither check can hide the absence of
    // the other.
    EXPECT_EQ(fn(nullptr, 640, 480, "in.avi", 0, 0, &record_progress, 0, 0), 0);
    EXPECT_EQ(fn("out.mpg", 640, 480, nullptr, 0, 0, &record_progress, 0, 0), 0);
    EXPECT_EQ(box.log().count("load"), 0);
}

// ---- FFM_TranscodeStop without a running transcode --------------------------------------

TEST(Stop, CallsTheCancelEntryPointAndReturnsTheRelease) {
    Sandbox box("stop_idle");
    box.install(DOUBLE_CMDLINE_FULL, Sibling::command_line);
    // With no transcode running, the stop loads the sibling itself, calls its cancel entry point
    // and releases it. The nonzero result is therefore no sign that anything was actually
    // cancelled.
    EXPECT_NE(box.fn<TranscodeStopFn>("FFM_TranscodeStop")(), 0);
    const Log log = box.log();
    EXPECT_EQ(log.count("cancel"), 1);
    EXPECT_EQ(log.count("load"), 1);
    box.expect_released(Sibling::command_line);
}

// Unlike the entry points a transcode needs, cancel is optional: without it the stop still returns
// nonzero.
TEST(Stop, WithoutTheCancelEntryPointStillLoadsAndReleases) {
    Sandbox box("stop_no_cancel");
    box.install(DOUBLE_CMDLINE_NO_CANCEL, Sibling::command_line);
    EXPECT_NE(box.fn<TranscodeStopFn>("FFM_TranscodeStop")(), 0);
    const Log log = box.log();
    EXPECT_EQ(log.count("load"), 1);
    EXPECT_EQ(log.count("cancel"), 0);
    box.expect_released(Sibling::command_line);
}

// ---- FFM_TranscodeDVDModeVideoByFile -----------------------------------------------------

void frame_proc_target() {}

// Takes raw C strings, unlike transcode(), so that a test can pass a null path.
int32_t dvd(Sandbox &box, const char *out, const char *in, int32_t value, intptr_t arg,
            FFM_TransProgressProc proc, void *frame_proc, intptr_t user) {
    return box.fn<TranscodeDvdFn>("FFM_TranscodeDVDModeVideoByFile")(out, in, value, arg, proc,
                                                                     frame_proc, user);
}

TEST(DvdMode, RegistersThenTranscodesWithItsParameterRecord) {
    Sandbox box("dvd_record");
    box.install(DOUBLE_RECORD_FULL, Sibling::record);
    // Only the address matters: it is compared as text with what the double logged.
    void *frame_proc = reinterpret_cast<void *>(&frame_proc_target);
    // Differs from the user value by one, so that swapping the two in the registration call would
    // show up in the log.
    const intptr_t arg = kWideUser + 1;
    EXPECT_EQ(dvd(box, "out.vob", "in.avi", -7, arg, &record_progress, frame_proc, kWideUser), 1);

    const Log log = box.log();
    // Compares the whole key sequence, so both registrations must come before the transcode and
    // nothing extra may be logged. Load and unload lines are not among the keys; they are counted
    // separately.
    EXPECT_EQ(log.keys(),
              (std::vector<std::string>{"set_frame_proc", "set_progress", "transcode", "in", "out",
                                        "param", "input_size", "record_reserved"}));
    // The user value comes before arg here, the reverse of their order in the export's own
    // parameter list.
    EXPECT_EQ(log.value("set_frame_proc"), "0 " + pointer_text(frame_proc) + " " +
                                               std::to_string(kWideUser) + " " +
                                               std::to_string(arg));
    EXPECT_EQ(log.value("set_progress"), "0 relay record");
    EXPECT_EQ(log.value("transcode"), "0 0");
    EXPECT_EQ(log.value("in"), "in.avi");
    EXPECT_EQ(log.value("out"), "out.vob");
    // The caller's value goes first and the last field is 0. The still image export sends 1 in the
    // middle field where this one sends 2.
    EXPECT_EQ(log.value("param"), param_hex(-7, 2, 0));
    EXPECT_EQ(log.value("record_reserved"), "0");
    box.expect_released(Sibling::record);
}

TEST(DvdMode, NullFrameProcIsPassedAsNull) {
    Sandbox box("dvd_null_frame_proc");
    box.install(DOUBLE_RECORD_FULL, Sibling::record);
    // The small distinct numbers show the order in the log: user 3, then arg 2.
    EXPECT_EQ(dvd(box, "out.vob", "in.avi", 1, 2, &record_progress, nullptr, 3), 1);
    EXPECT_EQ(box.log().value("set_frame_proc"), "0 null 3 2");
}

TEST(DvdMode, ProgressArrivesReorderedAndReportsMap) {
    Sandbox box("dvd_progress");
    box.install(DOUBLE_RECORD_FULL, Sibling::record);
    box.configure("progress 10 20 30 40\n");
    g_progress.clear();
    EXPECT_EQ(dvd(box, "o", "i", 0, 0, &record_progress, nullptr, kWideUser), 1);
    expect_reordered_progress(kWideUser);
    EXPECT_EQ(box.log().value("progress_result"), "4242");

    const struct {
        // The same mapping as for the command line sibling, with 100 added to show that a large
        // positive report also gives 0.
        int report, result;
    } table[] = {{1, 1}, {3, 2}, {0, 0}, {2, 0}, {-1, 0}, {100, 0}};
    for (const auto &t : table) {
        box.configure("run_result " + std::to_string(t.report) + "\n");
        EXPECT_EQ(dvd(box, "o", "i", 0, 0, &record_progress, nullptr, 0), t.result) << t.report;
        box.expect_released(Sibling::record);
    }
}

TEST(DvdMode, WithoutTheLibraryOrAnEntryPointReturnsZeroAndRegistersNothing) {
    {
        Sandbox box("dvd_no_library");
        EXPECT_EQ(dvd(box, "o", "i", 0, 0, &record_progress, nullptr, 0), 0);
    }
    // One variant for each entry point this export needs. An empty key list means they are all
    // looked up before any is called, so a partial library never receives a registration.
    for (const char *variant :
         {DOUBLE_RECORD_NO_FRAME_PROC, DOUBLE_RECORD_NO_PROGRESS, DOUBLE_RECORD_NO_TRANSCODE}) {
        Sandbox box("dvd_missing_entry");
        box.install(variant, Sibling::record);
        EXPECT_EQ(dvd(box, "o", "i", 0, 0, &record_progress, nullptr, 0), 0) << variant;
        const Log log = box.log();
        EXPECT_EQ(log.count("load"), 1) << variant;
        EXPECT_TRUE(log.keys().empty()) << variant << ": something was registered or run";
        box.expect_released(Sibling::record);
    }
}

TEST(DvdMode, PathsAreMadeSafeOrRefusedBeforeLoading) {
    Sandbox box("dvd_paths");
    box.install(DOUBLE_RECORD_FULL, Sibling::record);
    EXPECT_EQ(dvd(box, "-target", "concat:a|b", 0, 0, &record_progress, nullptr, 0), 1);
    Log log = box.log();
    EXPECT_EQ(log.value("in"), "file:concat:a|b");
    EXPECT_EQ(log.value("out"), "file:-target");

    // No slot limits this sibling's paths.
    const std::string long_path = "/" + std::string(400, 'l');
    // At 401 bytes this path is well over the 255 that the command line sibling accepts, and it
    // must arrive unchanged.
    EXPECT_EQ(dvd(box, long_path.c_str(), "in.avi", 0, 0, &record_progress, nullptr, 0), 1);
    // The log still holds the first call's output path, so the last entry is the one to check.
    EXPECT_EQ(box.log().values("out").back(), long_path);

    // A separate sandbox, because the first one's log already contains loads and could not show a
    // count of zero.
    Sandbox refused("dvd_paths_refused");
    refused.install(DOUBLE_RECORD_FULL, Sibling::record);
    EXPECT_EQ(dvd(refused, "out\n.vob", "in.avi", 0, 0, &record_progress, nullptr, 0), 0);
    // The byte 0x7f counts as a control character too, although it lies above the printable range.
    EXPECT_EQ(dvd(refused, "out.vob", "in\x7f", 0, 0, &record_progress, nullptr, 0), 0);
    EXPECT_EQ(dvd(refused, nullptr, "in.avi", 0, 0, &record_progress, nullptr, 0), 0);
    EXPECT_EQ(refused.log().count("load"), 0);
}

}  // namespace
