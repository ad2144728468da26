// Runs a library call with standard output sent to nothing, so that the
// engine's own notices do not mix with the tool's report; quiet_library
// also hides its diagnostic lines on standard error, which the tool replaces
// with one line of its own (kept with --verbose).
#ifndef FFM_QUIET_H
#define FFM_QUIET_H

#include "tools/ffm_os.h"

namespace ffm::cli {

template <typename F>
auto quiet_stdout(F &&call) {
    os::StreamSink sink(1, os::StreamSink::Mode::discard);
    return sink.run(call);
}

template <typename F>
auto quiet_library(bool verbose, F &&call) {
    if (verbose) return quiet_stdout(call);
    os::StreamSink errors(2, os::StreamSink::Mode::discard);
    return errors.run([&] { return quiet_stdout(call); });
}

}  // namespace ffm::cli

#endif
