// Running the built ffm tool as a user does, and reading what it wrote.
#ifndef FFM_TEST_FFM_TOOL_H
#define FFM_TEST_FFM_TOOL_H

#include <string>
#include <vector>

namespace tool {

// The built tool's file.
const char *path();

struct Run {
    int status = -1;  // exit status; 128 + n when killed by signal n
    std::string out, err;
};

// ffm with `args` (already quoted for /bin/sh), standard input empty and
// standard error a file (so progress comes as plain lines).
Run ffm(const std::string &args);

// ffm with `argv` started directly (no shell); once a line of standard error
// contains `wait_for`, sends `signal` and waits for the end.
Run ffm_signalled(const std::vector<std::string> &argv, const std::string &wait_for, int signal);

}  // namespace tool

#endif
