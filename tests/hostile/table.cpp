#include "tests/hostile/table.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/files.h"

namespace table {
namespace {

// A hang ends here.
constexpr unsigned kTimeLimitSeconds = 120;

}  // namespace

void run(const Case &c) {
    const std::string input = c.input();
    const std::string out = files::scratch_dir(c.name) + "/out.avi";
    std::vector<std::string> args = {c.args[0], input};
    for (size_t i = 1; i < c.args.size(); ++i) args.push_back(c.args[i] == "OUT" ? out : c.args[i]);

    const child::Outcome o = child::run_call(args, kTimeLimitSeconds);
    const long long space = o["address_space_mib"];
    std::printf("[ figures  ] %-40s %7.1f MiB %6.2f s", c.name.c_str(), o.peak_mib, o.seconds);
    if (space >= 0) std::printf("  address space +%lld MiB", space);
    std::printf("\n");
    ASSERT_TRUE(o.finished) << o.how;
    EXPECT_EQ(o["leaked"], 0) << "the call leaked (the sanitizer's report is above)";
    EXPECT_LT(o.peak_mib, c.ceiling_mib);
    if (c.ceiling_seconds > 0) {
        EXPECT_LT(o.seconds, c.ceiling_seconds);
    }
    for (const Expect &e : c.expect) EXPECT_EQ(o[e.key], e.value) << e.key;
    if (c.check) c.check(o, out);
}

}  // namespace table
