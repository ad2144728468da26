// The budget of one call on an easy object (see ffm_budget.h): its input
// and the calling thread's processor time, as the interrupt callback sees them.
#include "engine/ffm_budget.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_object.h"
#include "platform/ffm_platform.h"

extern "C" {
#include <libavutil/time.h>
}

namespace ffm::budget {

namespace {

int64_t bytes_read(const FFM_EasyObj *obj) {
    const AVIOContext *pb = obj->dec.in_pb.get();
    return pb ? pb->bytes_read : 0;
}

// The calling thread's processor time; the wall clock where the system
// cannot tell it.
int64_t cpu_now() {
    const int64_t t = plat::thread_cpu_microseconds();
    return t >= 0 ? t : av_gettime_relative();
}

int interrupt(void *opaque) {
    auto *obj = static_cast<FFM_EasyObj *>(opaque);
    CallBudget &b = obj->budget;
    if (b.spent()) return 1;
    if (!b.over(cpu_now(), bytes_read(obj))) return 0;
    diag::budget_refused(nullptr, b.refusal());
    return 1;
}

}  // namespace

void start_call(FFM_EasyObj *obj, bool open) {
    if (open) obj->budget.new_input();
    obj->budget.start(cpu_now(), bytes_read(obj));
}

bool call_spent(const FFM_EasyObj *obj) { return obj->budget.spent(); }

AVIOInterruptCB interrupt_callback(FFM_EasyObj *obj) { return AVIOInterruptCB{interrupt, obj}; }

}  // namespace ffm::budget
