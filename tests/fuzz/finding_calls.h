// The findings of the fuzz targets as test cases: each makes its input, runs
// the call that met it in the call runner (tests/support/child.h) and expects
// a sound result within the memory ceiling, without a leak.
#ifndef FFM_TEST_FINDING_CALLS_H
#define FFM_TEST_FINDING_CALLS_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace findings {

// Peak address space and RSS above which a call on one input is a budget
// overrun: a 32-bit host has 2 GiB of address space in all.
constexpr long kMemoryCeilingMiB = 512;
// A call on hostile input that runs longer than this has hung.
constexpr unsigned kTimeLimitSeconds = 20;

// The call runner's actions of the fuzz targets (the input goes after the
// action's name).
struct Call {
    const char *action;
    std::vector<std::string> args;
};
inline const Call kProbe{"probe", {}};
inline const Call kGrabOwnSize{"grab", {"-1", "-1", "0"}};  // own size, no rotation

// One finding: its input, the call that met it and the sound result.
struct Finding {
    const char *name;
    std::function<std::string()> make;  // the recipe: the input's path
    Call call;
    std::vector<int32_t> sound_codes;  // the results that are sound
    int32_t width, height;             // expected size on success (0: not checked)
    const char *needs;                 // what the sound result waits for; null once it is built
};
inline void PrintTo(const Finding &f, std::ostream *os) { *os << f.name; }

// Makes the input, runs the call in a child and expects a sound result within
// the memory ceiling, without a leak. A finding that still needs something is
// skipped unless FFM_TEST_PENDING is set in the environment.
void expect_sound(const Finding &f);

}  // namespace findings

#endif
