// Runs one library call on a hostile input in a child process, so that a
// crash, a hang or a memory blow-up is a test failure with figures rather
// than the end of the test program.
#ifndef FFM_TEST_CHILD_CALL_H
#define FFM_TEST_CHILD_CALL_H

#include <functional>
#include <string>

namespace findings {

struct Outcome {
    bool finished = false;  // the call returned and the child exited normally
    std::string reply;      // what the call reported (written by the child)
    long peak_rss_mib = 0;  // the child's peak resident set size
    double seconds = 0;
    std::string how;  // when not finished: the signal or exit status
};

// Forks, runs `call` in the child with an alarm at `time_limit_s` and hands
// its returned text back through a pipe.
Outcome in_child(const std::function<std::string()> &call, unsigned time_limit_s);

}  // namespace findings

#endif
