// Progress of a conversion on standard error: on a terminal one line that is
// rewritten (pictures, percentage, rate, time left), otherwise a plain line
// at every tenth of the work.
#ifndef FFM_PROGRESS_H
#define FFM_PROGRESS_H

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace ffm::cli {

class Progress {
  public:
    // `expected`: the pictures the input should give, 0 when unknown.
    Progress(int64_t expected, bool terminal, FILE *out = stderr);

    // After each picture written.
    void update(int64_t pictures);
    // At the end: `complete` when the whole input was read (the plain lines
    // then end at 100%).
    void finish(bool complete);

  private:
    void show(bool last);
    int percent(bool complete) const;
    double rate() const;

    using Clock = std::chrono::steady_clock;
    int64_t expected_;
    bool terminal_;
    FILE *out_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point shown_at_{};
    int64_t pictures_ = 0;
    int last_step_ = 0;  // plain lines: the last tenth reported
    size_t width_ = 0;   // terminal: length of the line shown
};

}  // namespace ffm::cli

#endif
