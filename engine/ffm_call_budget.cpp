// The budget of one call on an input (see ffm_budget.h): its input, and the
// calling thread's processor time, which a busy machine does not eat into.
#include "engine/ffm_budget.h"
#include "platform/ffm_platform.h"

extern "C" {
#include <libavutil/time.h>
}

namespace ffm::budget {

namespace {

// The calling thread's processor time; the wall clock where the system
// cannot tell it.
int64_t cpu_now() {
    const int64_t t = plat::thread_cpu_microseconds();
    return t >= 0 ? t : av_gettime_relative();
}

}  // namespace

void CallBudget::start(const AVIOContext *pb) {
    pb_ = pb;
    start_at(cpu_now(), pb ? pb->bytes_read : 0);
}

void CallBudget::watch(const AVIOContext *pb) {
    pb_ = pb;
    read_mark_ = pb ? pb->bytes_read : 0;
}

bool CallBudget::check() { return over(cpu_now(), pb_ ? pb_->bytes_read : read_mark_); }

int CallBudget::interrupt(void *opaque) {
    return static_cast<CallBudget *>(opaque)->check() ? 1 : 0;
}

}  // namespace ffm::budget
