// The muxer's check of a stream before the output's file is created: the
// muxer's initialisation on a context of its own, whose byte stream takes
// every byte and keeps none, so that a refused output neither leaves a new
// empty file behind nor empties an existing one.
#include "engine/ffm_muxer_check.h"

#include "engine/ffm_compat.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_owned.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace ffm {
namespace {

// Every nested open the muxer could ask for is refused.
int refuse_open(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) {
    return AVERROR(EPERM);
}

// A byte stream that takes every byte and keeps only its position and size:
// seekable, as a file is.
struct Discard {
    int64_t pos = 0, size = 0;
};

int discard_write(void *opaque, compat::AvioWriteBuffer, int n) {
    auto *d = static_cast<Discard *>(opaque);
    d->pos += n;
    if (d->pos > d->size) d->size = d->pos;
    return n;
}

int64_t discard_seek(void *opaque, int64_t offset, int whence) {
    auto *d = static_cast<Discard *>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return d->size;
        case SEEK_SET:
            d->pos = offset;
            break;
        case SEEK_CUR:
            d->pos += offset;
            break;
        case SEEK_END:
            d->pos = d->size + offset;
            break;
        default:
            return AVERROR(EINVAL);
    }
    return d->pos;
}

struct DiscardStreamFree {
    void operator()(AVIOContext *pb) const {
        av_freep(&pb->buffer);
        avio_context_free(&pb);
    }
};
using DiscardStreamPtr = std::unique_ptr<AVIOContext, DiscardStreamFree>;

// True when the muxer takes `st` as it is: its initialisation runs on a
// context of its own, writing into a stream that keeps nothing. A muxer that
// opens its own files (image sequences) is checked on the real output, where
// nothing is created before that check.
}  // namespace

bool muxer_takes(const AVOutputFormat *fmt, const AVStream *st, const char *url) {
    if (fmt->flags & AVFMT_NOFILE) return true;
    AVFormatContext *made = nullptr;
    if (avformat_alloc_output_context2(&made, fmt, nullptr, url) < 0 || !made) return false;
    OutputPtr probe(made);
    probe->io_open = refuse_open;
    AVStream *copy = avformat_new_stream(probe.get(), nullptr);
    if (!copy || avcodec_parameters_copy(copy->codecpar, st->codecpar) < 0) return false;
    copy->id = st->id;
    copy->time_base = st->time_base;
    copy->avg_frame_rate = st->avg_frame_rate;

    constexpr int kBufferBytes = 4096;
    auto *buffer = static_cast<uint8_t *>(av_malloc(kBufferBytes));
    if (!buffer) return false;
    Discard sink;
    DiscardStreamPtr pb(
        avio_alloc_context(buffer, kBufferBytes, 1, &sink, nullptr, discard_write, discard_seek));
    if (!pb) {
        av_free(buffer);
        return false;
    }
    pb->seekable = AVIO_SEEKABLE_NORMAL;
    probe->pb = pb.get();
    const int taken = avformat_init_output(probe.get(), nullptr);
    probe->pb = nullptr;  // the probe's own deleter must not close it
    if (taken < 0) diag::ffmpeg_failed(probe.get(), AV_LOG_ERROR, "checking the output", taken);
    return taken >= 0;
}

}  // namespace ffm
