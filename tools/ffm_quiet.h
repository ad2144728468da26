// Runs a library call with standard output sent to the null device, so that the
// engine's own notices do not mix with the tool's report.
#ifndef FFM_QUIET_H
#define FFM_QUIET_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace ffm::cli {

template <typename F>
auto quiet_stdout(F &&call) {
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
#if defined(_WIN32)
    const int sink = ::open("NUL", O_WRONLY);
#else
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
#endif
    if (saved >= 0 && sink >= 0) ::dup2(sink, STDOUT_FILENO);
    if (sink >= 0) ::close(sink);
    auto result = call();
    std::fflush(stdout);
    if (saved >= 0) {
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
    }
    return result;
}

}  // namespace ffm::cli

#endif
