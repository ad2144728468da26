/*
 * Reports progress and speed in one of two styles: a single line redrawn in place on a terminal,
 * or separate lines for logs. update() takes the running total of pictures and decides whether a
 * report is due; finish() ends the display. Both print through show(), which draws on percent()
 * and rate(). An expected count of 0 means unknown and switches the percentage off.
 */
#include "tools/ffm_progress.h"

#include <algorithm>

namespace ffm::cli {

namespace {

// Rounds to the nearest second first, so 59.6 becomes "1:00" and not "0:60". 3725 gives "1:02:05".
std::string clock_text(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

}  // namespace

Progress::Progress(int64_t expected, bool terminal, FILE *out)
    : expected_(expected > 0 ? expected : 0), terminal_(terminal), out_(out) {}

// An average since start_, not the momentary speed. It is 0 when no time has passed, and show()
// then omits the time left.
double Progress::rate() const {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    return elapsed > 0 ? pictures_ / elapsed : 0;
}

// Capped at 99 until the input is known to be done: the expected count is an
// estimate.
int Progress::percent(bool complete) const {
    if (complete) return 100;
    if (!expected_) return -1;
    // 150 of 600 gives 25; 650 of 600 would be 108 and is held at 99.
    return static_cast<int>(std::min<int64_t>(99, pictures_ * 100 / expected_));
}

void Progress::update(int64_t pictures) {
    pictures_ = pictures;
    if (terminal_) {
        const auto now = Clock::now();
        // Redraws at most ten times a second. The count is stored before this, so finish() shows
        // the latest one.
        if (now - shown_at_ < std::chrono::milliseconds(100)) return;
        shown_at_ = now;
        show(false);
        return;
    }
    // Plain lines: every tenth, or every 250 pictures when the total is unknown.
    // The last picture expected is left to finish(), which knows whether it was.
    if (expected_ && pictures >= expected_) return;
    // Of 1000 expected, 250 pictures are 25% and step 2. A jump across several steps prints one
    // line, not one for each.
    const int step = expected_ ? percent(false) / 10 : static_cast<int>(pictures / 250);
    if (step > last_step_) {
        last_step_ = step;
        show(false);
    }
}

void Progress::finish(bool complete) {
    if (terminal_) {
        show(complete);
        std::fputc('\n', out_);
    } else if (complete && last_step_ < (expected_ ? 10 : 1 << 30)) {
        // update() stops at 99%, so the closing 100% line comes from here. An incomplete run gets
        // none.
        show(true);
    }
    std::fflush(out_);
}

void Progress::show(bool complete) {
    const int pc = percent(complete);
    const double r = rate();
    char buf[160];
    std::string line;
    if (terminal_) {
        if (expected_ && !complete)
            std::snprintf(buf, sizeof buf, "%lld/%lld pictures  %3d%%",
                          static_cast<long long>(pictures_), static_cast<long long>(expected_), pc);
        else
            std::snprintf(buf, sizeof buf, "%lld pictures%s", static_cast<long long>(pictures_),
                          complete ? "  100%" : "");
        line = buf;
        std::snprintf(buf, sizeof buf, "  %.1f fps", r);
        line += buf;
        // 750 pictures left at 50 a second give 15 seconds, "0:15 left".
        if (expected_ && !complete && r > 0 && pictures_ < expected_)
            line += "  " + clock_text((expected_ - pictures_) / r) + " left";
        const size_t shown = line.size();
        // Blanks over whatever the longer line before left behind.
        if (shown < width_) line += std::string(width_ - shown, ' ');
        // Stores the length without the blanks, as the padded area is already clear on screen.
        width_ = shown;
        std::fprintf(out_, "\r%s", line.c_str());
    } else {
        if (pc >= 0)
            std::snprintf(buf, sizeof buf, "progress %d%% (%lld pictures, %.1f fps", pc,
                          static_cast<long long>(pictures_), r);
        else
            std::snprintf(buf, sizeof buf, "progress %lld pictures (%.1f fps",
                          static_cast<long long>(pictures_), r);
        line = buf;
        if (expected_ && !complete && r > 0 && pictures_ < expected_)
            line += ", " + clock_text((expected_ - pictures_) / r) + " left";
        // The bracket closes here because the time left may be added inside it.
        std::fprintf(out_, "%s)\n", line.c_str());
    }
    std::fflush(out_);
}

}  // namespace ffm::cli
