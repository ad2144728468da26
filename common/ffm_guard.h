// The exception firewall of every exported function: no C++ exception may
// cross the C interface. `guarded(fail, body)` runs the body and turns any
// exception into the function family's failure value.
#ifndef FFM_GUARD_H
#define FFM_GUARD_H

#include <utility>

namespace ffm {

template <typename R, typename F>
R guarded(R fail_value, F &&body) noexcept {
    try {
        return std::forward<F>(body)();
    } catch (...) {
        return fail_value;
    }
}

template <typename F>
void guarded_void(F &&body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (...) {
    }
}

}  // namespace ffm

#endif
