// The folder of the running program, with its separator: the runners load
// the library and the sibling doubles from beside themselves.
#ifndef FFM_TESTS_BRIDGE_RUNNER_DIR_H
#define FFM_TESTS_BRIDGE_RUNNER_DIR_H

#include <unistd.h>

#include <string>

inline std::string own_dir() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    const std::string exe(buf, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/') + 1);
}

#endif
