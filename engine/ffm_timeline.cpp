// The output's clock: each picture stamped with its tick and the time it
// lasts, the pictures the container needs repeated, gaps cut to what the
// output takes (the timing rules are in ffm_output.h).
#include <algorithm>
#include <cstddef>

#include "engine/ffm_diag.h"
#include "engine/ffm_output.h"

namespace ffm {

void Output::remember_duration(int64_t pts, int64_t duration) {
    if (durations_.size() >= kEncoderDurationsKept) durations_.erase(durations_.begin());
    durations_.emplace_back(pts, duration);
}

int64_t Output::take_duration(int64_t pts) {
    for (size_t i = 0; i < durations_.size(); ++i) {
        if (durations_[i].first != pts) continue;
        const int64_t d = durations_[i].second;
        // In order, so that the oldest is the first to go when the list is full.
        durations_.erase(durations_.begin() + static_cast<ptrdiff_t>(i));
        return d;
    }
    return 0;
}

Status Output::encode(AVFrame *picture, int64_t pts, int64_t duration) {
    picture->pts = pts;
    picture->quality = quality_;
    picture->pict_type = AV_PICTURE_TYPE_NONE;  // let the encoder choose
    remember_duration(pts, duration);
    // A refused picture counts as one kept back: nothing to write.
    const int sent = avcodec_send_frame(enc_ctx_.get(), picture);
    if (sent < 0) {
        diag::ffmpeg_failed(enc_ctx_.get(), AV_LOG_ERROR, "encoding a picture", sent);
        take_duration(pts);
        return {};
    }
    ++timeline_.pictures;
    timeline_.end = std::max(timeline_.end, pts + duration);
    return write_ready_packets();
}

// Encodes the picture waiting for its end, which is `until`; `last` when no
// picture follows.
Status Output::release_held(int64_t until, bool last) {
    AVFrame *held = held_.get();
    if (!held->buf[0]) return {};
    const int64_t pts = held_pts_;
    const int64_t end = std::max(until, pts + 1);
    Status result;
    const int64_t picture = picture_ticks_;
    const bool constant_rate = timeline_.constant_rate;
    if (last && !constant_rate && end - pts > picture) {
        // Not every container keeps the last packet's duration (MPEG-TS,
        // NUT): the picture is repeated for its last picture's time, and the
        // output then ends there in all of them.
        result = encode(held, pts, end - picture - pts);
        const Status s = encode(held, end - picture, picture);
        ++timeline_.repeated;
        if (result.ok()) result = s;
    } else if (constant_rate) {
        // One picture a tick: the picture is repeated on every tick of its time.
        result = encode(held, pts, 1);
        for (int64_t t = pts + 1; t < end; ++t) {
            const Status s = encode(held, t, 1);
            ++timeline_.repeated;
            if (result.ok()) result = s;
        }
    } else {
        result = encode(held, pts, end - pts);
    }
    av_frame_unref(held);
    next_pts_ = std::max(next_pts_, end);
    return result;
}

Status Output::send() {
    if (!is_open()) return {Code::no_output, "no output is open"};
    // A picture waiting for its end ends where this one starts.
    const Status before = release_held(next_pts_);
    fill_padding();
    const Status s = encode(input_picture_.get(), next_pts_, 1);
    ++next_pts_;
    return before.ok() ? s : before;
}

// A picture's tick, less what earlier gaps lost; a gap longer than the
// output takes is cut to the longest it takes, and the pictures after it
// keep their spacing.
int64_t Output::after_gaps(int64_t tick) {
    tick -= cut_;
    if (longest_gap_ > 0 && held_->buf[0] && tick - held_pts_ > longest_gap_) {
        const int64_t over = tick - held_pts_ - longest_gap_;
        cut_ += over;
        tick -= over;
        ++timeline_.shortened;
        timeline_.cut += over;
    }
    return tick;
}

Status Output::send_at(int64_t tick) {
    if (!is_open()) return {Code::no_output, "no output is open"};
    tick = after_gaps(tick);
    // No two pictures on one tick; nor one before the picture before.
    if (tick < next_pts_) {
        ++timeline_.dropped;
        return {};
    }
    const Status before = release_held(tick);
    fill_padding();
    // A reference: the next picture gets a buffer of its own from the pool.
    if (av_frame_ref(held_.get(), input_picture_.get()) < 0)
        return {Code::write_failed, "out of memory for a picture"};
    held_pts_ = tick;
    next_pts_ = tick + 1;
    return before;
}

Status Output::end_at(int64_t tick) {
    if (!is_open()) return {Code::no_output, "no output is open"};
    return release_held(after_gaps(tick), true);
}

}  // namespace ffm
