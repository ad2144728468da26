// The muxer's check of an output's stream, before its file is created.
#ifndef FFM_MUXER_CHECK_H
#define FFM_MUXER_CHECK_H

extern "C" {
#include <libavformat/avformat.h>
}

namespace ffm {

// True when the muxer of `fmt` takes `st` as it is: its initialisation runs
// on a context of its own, writing into a stream that keeps nothing. A muxer
// that opens its own files (image sequences) is checked on the real output,
// where nothing is created before that check.
bool muxer_takes(const AVOutputFormat *fmt, const AVStream *st, const char *url);

}  // namespace ffm

#endif
