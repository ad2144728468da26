// A table of library calls on inputs, each run in a child process of its own
// (tests/support/child.h): the call must end normally with its expected
// result, within a memory ceiling, and its figures are printed. The hostile
// table and the table of legitimate footage share it.
#ifndef FFM_TEST_HOSTILE_TABLE_H
#define FFM_TEST_HOSTILE_TABLE_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/child.h"

namespace table {

struct Expect {
    const char *key;
    long long value;
};

struct Case {
    std::string name;
    std::string (*input)();
    std::vector<std::string> args;  // the action and its arguments; "OUT" names an output
    std::vector<Expect> expect;
    // Further checks on the outcome and the output file (may be null).
    std::function<void(const child::Outcome &, const std::string &out)> check = nullptr;
    double ceiling_mib = 256;
    // Seconds of wall time the call may take; 0: not checked (the call's own
    // budget bounds it; its time is printed).
    double ceiling_seconds = 5;
};

inline void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// The actions of the call runner (tests/support/call_runner.cpp).
inline std::vector<std::string> probe() { return {"probe"}; }
inline std::vector<std::string> grab() { return {"grab", "-1", "-1", "0"}; }
inline std::vector<std::string> reads(int count) {
    return {"read", "-1", "-1", "0", std::to_string(count)};
}

// Runs the case's call in a child process and checks it; prints the call's
// peak memory, time and, where it can be measured, the growth of its address
// space as "[ figures  ] NAME ...".
void run(const Case &c);

}  // namespace table

#endif
