// The exception firewall of the exported functions: whatever a body throws,
// the caller gets the family's failure value and nothing crosses the C
// interface. A firewall that let one type through would end the process here
// (the wrapper is noexcept).
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/ffm_guard.h"

namespace {

struct NotAnException {
    int code;
};

struct Thrower {
    const char *what;
    std::function<void()> toss;
};

const std::vector<Thrower> &throwers() {
    static const std::vector<Thrower> all = {
        {"std::bad_alloc", [] { throw std::bad_alloc(); }},
        {"std::runtime_error", [] { throw std::runtime_error("boom"); }},
        {"int", [] { throw 7; }},
        {"const char *", [] { throw "text"; }},
        {"std::string", [] { throw std::string("text"); }},
        {"a plain struct", [] { throw NotAnException{3}; }},
    };
    return all;
}

TEST(Firewall, EveryExceptionTypeGivesTheFailureValue) {
    for (const Thrower &t : throwers()) {
        SCOPED_TRACE(t.what);
        EXPECT_EQ(ffm::guarded<int>(1,
                                    [&]() -> int {
                                        t.toss();
                                        return 0;
                                    }),
                  1);
        bool after = false;
        ffm::guarded_void([&] {
            t.toss();
            after = true;
        });
        EXPECT_FALSE(after);
    }
}

TEST(Firewall, ABodyThatReturnsIsPassedThrough) {
    EXPECT_EQ(ffm::guarded<int>(1, [] { return 0; }), 0);
    int ran = 0;
    ffm::guarded_void([&] { ran = 1; });
    EXPECT_EQ(ran, 1);
    auto body = [] { return 0; };
    static_assert(noexcept(ffm::guarded<int>(1, body)), "the firewall itself never throws");
}

}  // namespace
