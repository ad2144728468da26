// The thread's processor-time clock of the platform layer, on POSIX and on
// Windows (under Wine): it counts this thread's work, and neither its waiting
// nor another thread's work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/ffm_platform.h"

namespace {

using ffm::plat::thread_cpu_microseconds;
using Clock = std::chrono::steady_clock;

// Keeps the calling thread busy until its own clock has advanced `us`, or
// `wall` has passed.
int64_t work_for(int64_t us, std::chrono::seconds wall) {
    const int64_t start = thread_cpu_microseconds();
    const auto give_up = Clock::now() + wall;
    volatile uint64_t sink = 0;
    while (thread_cpu_microseconds() - start < us && Clock::now() < give_up)
        for (int i = 0; i < 10000; ++i) sink = sink + uint64_t(i);
    return thread_cpu_microseconds() - start;
}

TEST(PlatformClock, CountsTheThreadsOwnWorkOnly) {
    const int64_t start = thread_cpu_microseconds();
    ASSERT_GE(start, 0);

    EXPECT_GE(work_for(100000, std::chrono::seconds(30)), 100000) << "100 ms of work";

    int64_t before = thread_cpu_microseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_LT(thread_cpu_microseconds() - before, 100000) << "300 ms asleep";

    before = thread_cpu_microseconds();
    int64_t other = 0;
    std::thread worker([&other] { other = work_for(300000, std::chrono::seconds(30)); });
    worker.join();
    EXPECT_GE(other, 300000) << "the other thread's own clock";
    EXPECT_LT(thread_cpu_microseconds() - before, 100000) << "while another thread worked";
}

}  // namespace
