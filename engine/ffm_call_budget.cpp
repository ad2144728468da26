// The budget of one call on an easy object (see ffm_budget.h).
#include "engine/ffm_budget.h"
#include "engine/ffm_object.h"

extern "C" {
#include <libavutil/time.h>
}

namespace ffm::budget {

namespace {

int64_t bytes_read(const FFM_EasyObj *obj) {
    const AVIOContext *pb = obj->dec.in_pb.get();
    // Without a stream the count is zero, so a call started before the input opens measures from
    // its first byte.
    return pb ? pb->bytes_read : 0;
}

int interrupt(void *opaque) {
    auto *obj = static_cast<FFM_EasyObj *>(opaque);
    CallBudget &b = obj->budget;
    // Once set, the flag sticks: later polls keep aborting without rechecking until start_call
    // clears it.
    if (!b.spent &&
        (bytes_read(obj) - b.read_mark > kInputBytes || av_gettime_relative() > b.deadline))
        b.spent = 1;
    return b.spent;
}

}  // namespace

void start_call(FFM_EasyObj *obj) {
    obj->budget.deadline = av_gettime_relative() + kCallMicroseconds;
    obj->budget.read_mark = bytes_read(obj);
    obj->budget.spent = 0;
}

// Reports only what a poll of interrupt recorded; the clock is not checked here.
bool call_spent(const FFM_EasyObj *obj) { return obj->budget.spent != 0; }

// Keeps the bare pointer, so obj must outlive whatever polls the callback.
AVIOInterruptCB interrupt_callback(FFM_EasyObj *obj) { return AVIOInterruptCB{interrupt, obj}; }

}  // namespace ffm::budget
