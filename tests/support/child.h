// One library call in a process of its own (the call runner,
// call_runner.cpp), or a program, measured from outside: how it ended, its peak resident
// memory and its wall time, and what it reported. A crash, a hang or a memory
// blow-up on hostile input is then a test failure with figures rather than
// the end of the test program.
#ifndef FFM_TEST_CHILD_H
#define FFM_TEST_CHILD_H

#include <map>
#include <string>
#include <vector>

namespace child {

struct Outcome {
    bool finished = false;  // ended normally (no signal, no time-out), exit status 0
    int exit_status = -1;   // when it ended normally
    std::string how;        // how it ended, for messages
    double seconds = 0;
    double peak_mib = 0;                    // peak resident set of the child
    std::map<std::string, long long> said;  // the runner's "@ key=value" lines

    // The value the runner gave for `key`; -999 when it gave none.
    long long operator[](const std::string &key) const;
};

// Runs the call runner with `args`: an action, its input and the action's
// arguments (see call_runner.cpp). The child is killed after `time_limit_s`.
Outcome run_call(const std::vector<std::string> &args, unsigned time_limit_s);

// The same for any program: `program` (a path) with `args`. What it prints on
// standard output is read as the runner's "@ key=value" lines.
Outcome run_program(const std::string &program, const std::vector<std::string> &args,
                    unsigned time_limit_s);

}  // namespace child

#endif
