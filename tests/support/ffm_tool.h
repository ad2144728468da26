// Running the built ffm tool as a user does, and reading what it wrote.
#ifndef FFM_TEST_TOOL_RUN_H
#define FFM_TEST_TOOL_RUN_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct Run {
    int status = -1;  // exit status; 128 + n when killed by signal n
    std::string out, err;
};

// ffm with `args` (already quoted for /bin/sh), standard input empty.
Run ffm(const std::string &args);

// ffm with `argv` started directly (no shell); once a line of standard error
// contains `wait_for`, sends `signal` and waits for the end.
Run ffm_signalled(const std::vector<std::string> &argv, const std::string &wait_for, int signal);

bool exists(const std::string &path);
long file_size(const std::string &path);

// The first picture of `path` as ffmpeg decodes it (auto-rotated, as the
// tool does by default), in rgb24; with `filters` applied.
std::vector<uint8_t> rgb(const std::string &path, const std::string &filters = "");

// Mean and largest difference of two pictures' bytes (of equal size).
struct Difference {
    double mean = 1e9;
    int max = 255;
};
Difference difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

}  // namespace tool

#endif
