// The budget of one call on an input (see ffm_budget.h).
#include "engine/ffm_budget.h"

extern "C" {
#include <libavutil/time.h>
}

namespace ffm::budget {

void CallBudget::start(const AVIOContext *pb, int64_t microseconds) {
    deadline_ = av_gettime_relative() + microseconds;
    spent_ = Spent::no;
    watch(pb);
}

void CallBudget::watch(const AVIOContext *pb) {
    pb_ = pb;
    read_mark_ = pb ? pb->bytes_read : 0;
}

int CallBudget::interrupt(void *opaque) {
    auto *b = static_cast<CallBudget *>(opaque);
    if (b->spent_ == Spent::no) {
        const int64_t read = b->pb_ ? b->pb_->bytes_read - b->read_mark_ : 0;
        if (read > kInputBytes)
            b->spent_ = Spent::bytes;
        else if (av_gettime_relative() > b->deadline_)
            b->spent_ = Spent::time;
    }
    return b->spent() ? 1 : 0;
}

std::string CallBudget::why() const {
    switch (spent_) {
        case Spent::bytes:
            return "it reads more than " + std::to_string(kInputBytes >> 20) +
                   " MiB without a picture; this library reads at most that much in one call";
        case Spent::time:
            return "reading it takes longer than the " +
                   std::to_string(kCallMicroseconds / 1000000) + " s this library gives one call";
        case Spent::no:
            break;
    }
    return "";
}

}  // namespace ffm::budget
