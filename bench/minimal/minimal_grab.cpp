// The minimal first-frame program as a command of its own, for the clip-bin
// benchmark's one-process-per-clip figure: grabs the first picture of each
// FILE; exits 1 when any has none.
//
// usage: minimal_grab FILE...
#include "bench/minimal_grab.h"

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char **argv) {
    av_log_set_level(AV_LOG_QUIET);
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        int w = 0, h = 0;
        if (!bench::minimal_grab(argv[i], &w, &h)) failed = 1;
    }
    return failed;
}
