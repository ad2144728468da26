// The thread's processor-time clock of the platform layer, on POSIX and on
// Windows (under Wine): it counts this thread's work, and neither its waiting
// nor another thread's work.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <pthread.h>
#  include <time.h>
#endif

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

#if defined(_WIN32)
DWORD WINAPI run_work(LPVOID work) {
    (*static_cast<std::function<void()> *>(work))();
    return 0;
}
#else
void *run_work(void *work) {
    (*static_cast<std::function<void()> *>(work))();
    return nullptr;
}
#endif

// Runs `work` on a thread of its own and waits for it (the Windows build's
// compilers have no std::thread).
void on_another_thread(std::function<void()> work) {
#if defined(_WIN32)
    HANDLE t = ::CreateThread(nullptr, 0, run_work, &work, 0, nullptr);
    ASSERT_NE(t, nullptr);
    ::WaitForSingleObject(t, INFINITE);
    ::CloseHandle(t);
#else
    pthread_t t;
    ASSERT_EQ(::pthread_create(&t, nullptr, run_work, &work), 0);
    ::pthread_join(t, nullptr);
#endif
}

void sleep_ms(int ms) {
#if defined(_WIN32)
    ::Sleep(DWORD(ms));
#else
    const timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    ::nanosleep(&ts, nullptr);
#endif
}

TEST(PlatformClock, CountsTheThreadsOwnWorkOnly) {
    const int64_t start = thread_cpu_microseconds();
    ASSERT_GE(start, 0);

    EXPECT_GE(work_for(100000, std::chrono::seconds(30)), 100000) << "100 ms of work";

    int64_t before = thread_cpu_microseconds();
    sleep_ms(300);
    EXPECT_LT(thread_cpu_microseconds() - before, 100000) << "300 ms asleep";

    before = thread_cpu_microseconds();
    int64_t other = 0;
    on_another_thread([&other] { other = work_for(300000, std::chrono::seconds(30)); });
    EXPECT_GE(other, 300000) << "the other thread's own clock";
    EXPECT_LT(thread_cpu_microseconds() - before, 100000) << "while another thread worked";
}

}  // namespace
