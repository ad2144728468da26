#include "engine/ffm_demuxer.h"

#include <cstring>

#include "engine/ffm_budget.h"

namespace ffm {
namespace {

// Demuxers the input may not be read with. Every other demuxer may be chosen.
const char *const kRefusedDemuxers[] = {
    // They open other files through a container context of their own, which
    // does not inherit the refusal of nested opens.
    "concat",
    "imf",
    // Audio only, and FFmpeg 5.1's reader of its header leaks a buffer whose
    // size the file declares (hundreds of MB per open of a 24-byte file).
    "vqf",
};

}  // namespace

const AVInputFormat *find_demuxer(AVIOContext *pb, const char *url, void *log_ctx, Refusal *why,
                                  std::string *detail, int64_t *vetted) {
    Refusal refusal = Refusal::kNone;
    const AVInputFormat *format = nullptr;
    if (av_probe_input_buffer2(pb, &format, url, log_ctx, 0, 0) < 0 || !format) {
        refusal = Refusal::kUnknown;
    } else {
        for (const char *m : kRefusedDemuxers)
            if (std::strcmp(format->name, m) == 0) refusal = Refusal::kConfined;
        if (refusal == Refusal::kNone) {
            const budget::HeaderCheck check = budget::check_header(pb, format);
            if (!check.fits()) refusal = Refusal::kOverBudget;
            if (!check.fits() && detail) *detail = check.refusal;
            if (vetted) *vetted = check.vetted_bytes;
        }
    }
    if (why) *why = refusal;
    return refusal == Refusal::kNone ? format : nullptr;
}

Status refusal_status(Refusal why, const std::string &detail) {
    switch (why) {
        case Refusal::kNone:
            break;
        case Refusal::kUnknown:
            return {Code::not_media, "not a media file (no format recognises it)"};
        case Refusal::kConfined:
            return {Code::confined, "it is of a format that opens other files; it is not read"};
        case Refusal::kOverBudget:
            return {Code::over_budget, detail + "; it is not read"};
    }
    return {};
}

int refuse_nested_open(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
}

}  // namespace ffm
