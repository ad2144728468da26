// Runs the hostile-input runner in a child process and measures it from
// outside: its peak resident memory and its wall time.
#ifndef FFM_TEST_HOSTILE_CHILD_H
#define FFM_TEST_HOSTILE_CHILD_H

#include <map>
#include <string>
#include <vector>

namespace hostile {

struct Outcome {
    bool exited = false;  // ended normally (no signal, no time-out), exit status 0
    std::string how;      // how it ended, for messages
    double seconds = 0;
    double peak_mib = 0;                    // peak resident set of the child
    std::map<std::string, long long> said;  // the runner's "@ key=value" lines

    // The value the runner gave for `key`; -999 when it gave none.
    long long operator[](const std::string &key) const;
};

// Runs `runner` with `args`. The child is killed after `timeout_seconds`.
Outcome run_child(const std::string &runner, const std::vector<std::string> &args,
                  int timeout_seconds = 60);

}  // namespace hostile

#endif
