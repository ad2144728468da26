// A host's threads calling the parameter-record sibling at once. The sibling
// keeps its registrations process-wide between calls, so the bridge holds
// each call's registrations and transcode together: no transcode reports
// through another caller's record, and none through a record whose caller has
// returned (under AddressSanitizer a stack use after return).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "tests/bridge/bridge_test_util.h"
#include "tests/bridge/sandbox.h"

namespace {

using namespace bridge_test;

std::map<std::string, long> counts(const std::string &output) {
    std::map<std::string, long> m;
    std::istringstream ss(output);
    std::string key;
    long value;
    while (ss >> key >> value) m[key] = value;
    return m;
}

// Threads that each run DVD-mode and still-image transcodes in turn; the
// double reports progress three times a transcode with pauses between, long
// enough for another thread's registration to come in between unless the
// bridge holds it off.
TEST(RecordSiblingThreads, ConcurrentCallsNeverCross) {
    Sandbox box("threads");
    box.install(DOUBLE_RECORD_FULL, Sibling::record)
        .install_thread_runner()
        .configure("progress 1 2 3 4\nprogress_calls 3\nprogress_pause_us 200\nrun_result 1\n");
    // Frames of returned calls are poisoned where AddressSanitizer runs.
    const char *asan = std::getenv("ASAN_OPTIONS");
    const std::string env =
        "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_stack_use_after_return=1";
    struct Case {
        int threads, calls;
    };
    for (const Case &c : {Case{2, 60}, Case{8, 25}}) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads");
        int status = -1;
        const std::string out = box.run_threads(
            env, std::to_string(c.threads) + " " + std::to_string(c.calls), &status);
        ASSERT_EQ(status, 0) << out;
        const auto n = counts(out);
        const long calls = static_cast<long>(c.threads) * c.calls;
        EXPECT_EQ(n.at("calls"), calls) << out;
        EXPECT_EQ(n.at("results_wrong"), 0) << out;
        EXPECT_EQ(n.at("progress"), 3 * calls) << out;
        EXPECT_EQ(n.at("crossed"), 0) << out;
    }
    const Log log = box.log();
    EXPECT_EQ(log.count("load"), log.count("unload"));
}

// A progress callback that starts another record-sibling transcode on the
// same thread would wait for its own caller: it is refused, and the running
// transcode goes on with its own registration.
Sandbox *g_box;
int32_t g_inner = -1;

int32_t FFM_CALL start_another(int32_t, int32_t, int32_t, int32_t, int32_t, intptr_t user) {
    auto dvd = g_box->fn<TranscodeDvdFn>("FFM_TranscodeDVDModeVideoByFile");
    g_inner = dvd("inner.vob", "inner.avi", 1, 2, &start_another, nullptr, user + 1);
    return 0;
}

TEST(RecordSiblingThreads, ACallFromInsideARunningOneIsRefused) {
    Sandbox box("reentry");
    box.install(DOUBLE_RECORD_FULL, Sibling::record).configure("progress 1 2 3 4\n");
    g_box = &box;
    auto dvd = box.fn<TranscodeDvdFn>("FFM_TranscodeDVDModeVideoByFile");
    EXPECT_EQ(dvd("out.vob", "in.avi", 1, 2, &start_another, nullptr, 40), 1);
    EXPECT_EQ(g_inner, 0);
    const Log log = box.log();
    EXPECT_EQ(log.count("transcode"), 1);
    EXPECT_EQ(log.values("in"), std::vector<std::string>{"in.avi"});
    EXPECT_EQ(log.count("set_progress"), 1);
    box.expect_released(Sibling::record);
}

}  // namespace
