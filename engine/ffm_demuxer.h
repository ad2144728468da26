// Which demuxer may read an input, and what it may open: media files are
// outside input, so a demuxer reads the one file named and nothing else, and
// not before its header has been checked against the container budget
// (ffm_budget.h).
#ifndef FFM_DEMUXER_H
#define FFM_DEMUXER_H

#include <string>

#include "engine/ffm_status.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace ffm {

// Why no demuxer may read an input.
enum class Refusal {
    kNone,
    kUnknown,     // no demuxer recognises it
    kConfined,    // its demuxer would open other files
    kOverBudget,  // its header declares more than the container budget allows
};

// The demuxer for the input, found as avformat_open_input would find it
// (probing the start of `pb`, which is then read again from the start), or
// null with the reason in `why` and, for a budget, its words in `detail`.
// `vetted` (when not null) receives the bytes of the demuxer's open that the
// header check vetted (budget::HeaderCheck).
const AVInputFormat *find_demuxer(AVIOContext *pb, const char *url, void *log_ctx, Refusal *why,
                                  std::string *detail, int64_t *vetted = nullptr);

// The status of a refusal, with `detail` (find_demuxer's) for a budget.
Status refusal_status(Refusal why, const std::string &detail);

// The container's io_open: every nested open a demuxer asks for (playlists,
// concat scripts, references to other files inside MOV or AVI) is refused.
int refuse_nested_open(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **);

}  // namespace ffm

#endif
