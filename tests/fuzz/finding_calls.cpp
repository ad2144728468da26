/*
 * Runs one finding from input to verdict: the recipe makes the file, a child process runs the
 * action on it, and the reported figures are held against the finding's codes, size and ceilings.
 * A child that did not finish ends the check at once, because the later comparisons read its
 * report.
 */
#include "tests/fuzz/finding_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/child.h"

namespace findings {

void expect_sound(const Finding &f) {
    // The skip comes before make(), so a pending finding does not even build its input.
    if (f.needs && !std::getenv("FFM_TEST_PENDING")) GTEST_SKIP() << "needs " << f.needs;
    // For kGrabOwnSize the list becomes grab, the path, -1, -1, 0.
    std::vector<std::string> args = {f.call.action, f.make()};
    args.insert(args.end(), f.call.args.begin(), f.call.args.end());
    const child::Outcome o = child::run_call(args, kTimeLimitSeconds);
    ASSERT_TRUE(o.finished) << f.name << ": " << o.how << " after " << o.seconds << " s, peak RSS "
                            << o.peak_mib << " MiB";
    const long long code = o["result"];
    const bool sound =
        std::find(f.sound_codes.begin(), f.sound_codes.end(), code) != f.sound_codes.end();
    EXPECT_TRUE(sound) << "result " << code << " (" << o["width"] << " x " << o["height"] << ")";
    if (code == 1 && f.width > 0) {
        EXPECT_EQ(o["width"], f.width);
        EXPECT_EQ(o["height"], f.height);
    }
    EXPECT_LT(o.peak_mib, kMemoryCeilingMiB) << "peak RSS, " << o.seconds << " s";
    EXPECT_LT(o["address_space_mib"], kMemoryCeilingMiB) << "address space growth (MiB)";
    EXPECT_EQ(o["leaked"], 0) << "the call leaked (the sanitizer's report is above)";
}

}  // namespace findings
