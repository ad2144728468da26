// Runs a library call with standard output sent to nothing, so that the
// engine's own notices do not mix with the tool's report.
#ifndef FFM_QUIET_H
#define FFM_QUIET_H

#include "tools/ffm_os.h"

namespace ffm::cli {

template <typename F>
auto quiet_stdout(F &&call) {
    os::StreamSink sink(1, os::StreamSink::Mode::discard);
    return sink.run(call);
}

}  // namespace ffm::cli

#endif
