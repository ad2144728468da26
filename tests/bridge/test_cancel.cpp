// A real cancel: FFM_TranscodeStop from a second thread while
// FFM_TranscodeVideoByFile blocks inside the sibling.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "bridge_test_util.h"
#include "sandbox.h"

namespace {

using namespace bridge_test;

std::atomic<bool> g_running{false};

// The blocking double reports 1, 2, 3, 4 once it is under way.
int32_t FFM_CALL note_running(int32_t zero, int32_t a, int32_t b, int32_t c, int32_t d,
                              intptr_t user) {
    if (zero == 0 && a == 3 && b == 4 && c == 1 && d == 2 && user == kWideUser) g_running = true;
    return 0;
}

bool wait_until_running(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!g_running) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(Cancel, StopFromAnotherThreadEndsTheBlockingTranscode) {
    Sandbox box("cancel");
    box.install(DOUBLE_CMDLINE_BLOCKING, Sibling::command_line).configure("run_result 3\n");
    auto transcode = box.fn<TranscodeByFileFn>("FFM_TranscodeVideoByFile");
    auto stop = box.fn<TranscodeStopFn>("FFM_TranscodeStop");

    g_running = false;
    std::atomic<int32_t> result{-1};
    std::thread worker([&] {
        result = transcode("out.mpg", 640, 480, "in.avi", 0, 0, &note_running, 0, kWideUser);
    });
    const bool running = wait_until_running(std::chrono::seconds(20));
    if (!running) {
        stop();  // let the worker go before failing
        worker.join();
        FAIL() << "the transcode never got under way";
    }
    EXPECT_EQ(result.load(), -1) << "the transcode returned before the stop";
    EXPECT_TRUE(box.loaded(Sibling::command_line));

    EXPECT_NE(stop(), 0);
    worker.join();

    EXPECT_EQ(result.load(), 2);  // the double reports 3 when cancelled
    const Log log = box.log();
    EXPECT_EQ(log.count("cancel"), 1);
    EXPECT_EQ(log.value("run_end"), "cancelled");
    // The stop reached the instance the transcode held: one load in all.
    EXPECT_EQ(log.count("load"), 1);
    box.expect_released(Sibling::command_line);
}

}  // namespace
