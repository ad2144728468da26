// GoogleTest's point for a build's own configuration, taken by the Windows
// tests ahead of the default one (tests/CMakeLists.txt).
//
// Their compilers, of the win32 thread model (cmake/toolchain-mingw-i686.cmake),
// have no std::mutex or std::condition_variable, of which GoogleTest's thread
// support makes the Notification it starts threads with. Here it is made of a
// Windows event.
#ifndef FFM_TESTS_GTEST_CUSTOM_PORT_H
#define FFM_TESTS_GTEST_CUSTOM_PORT_H

#ifndef NOMINMAX
#  define NOMINMAX
#endif
#include <windows.h>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
  public:
    Notification() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Notification() { ::CloseHandle(event_); }
    Notification(const Notification &) = delete;
    Notification &operator=(const Notification &) = delete;

    void Notify() { ::SetEvent(event_); }
    void WaitForNotification() { ::WaitForSingleObject(event_, INFINITE); }

  private:
    HANDLE event_;
};

}  // namespace internal
}  // namespace testing

#endif
