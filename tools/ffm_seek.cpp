#include "tools/ffm_seek.h"

#include <algorithm>
#include <cmath>

#include "engine/ffm_read_path.h"
#include "ffm/ffm_easy.h"

namespace ffm::cli {

void keep_bgra(const ffm::Picture &pic, Picture *out) {
    const uint8_t *pixels = pic.frame->data[0];
    out->width = pic.width;
    out->height = pic.height;
    out->bgra.assign(pixels, pixels + static_cast<size_t>(pic.width) * pic.height * 4);
}

Status bgra_picture(ReadPath &path, const AVFrame *frame, int w, int h, int mode, Picture *out) {
    const OutputSettings s{FFM_PIXFMT_BGRA, w > 0 ? w : frame->width, h > 0 ? h : frame->height,
                           mode};
    if (Status p = path.prepare(s); !p.ok()) return p;
    ffm::Picture pic;
    if (Status c = path.convert(frame, &pic); !c.ok()) return c;
    keep_bgra(pic, out);
    return {};
}

namespace {

// Whether a picture is almost uniform, judged on a small copy of it made by
// `path`.
bool uniform(ReadPath &path, const AVFrame *f) {
    const int w = std::min(f->width, 160);
    const int h = std::max(1, static_cast<int>(std::lround(1.0 * f->height * w / f->width)));
    Picture small;
    return bgra_picture(path, f, w, h, 0, &small).ok() && luma_spread(small) < kUniformSpread;
}

}  // namespace

Status picture_at(Input &in, const SeekRequest &req, SeekResult *out) {
    AVFrame *found = nullptr;
    SeekReport report;
    if (Status s = in.seek_picture(SeekTarget{req.at.percent, req.at.value}, &found, &report);
        !s.ok())
        return s;
    out->asked = report.asked;
    out->time = report.time;
    out->method = report.method;
    FramePtr at(av_frame_alloc());
    if (!at || av_frame_ref(at.get(), found) < 0) return {Code::out_of_memory, "out of memory"};

    // An almost uniform picture gives way to the next one that is not.
    const double tb = av_q2d(report.time_base);
    ReadPath judge;  // the small copies of the pictures judged
    if (!req.exact && uniform(judge, at.get())) {
        out->all_uniform = true;
        const int64_t ts = report.timestamp;
        const int64_t limit = ts + static_cast<int64_t>(kUniformSearchSeconds / tb);
        int64_t chosen = ts;
        AVFrame *f = nullptr;
        for (int seen = 1; seen <= kUniformSearchPictures; ++seen) {
            in.start_call();
            if (!in.next_frame(&f).ok()) break;
            const int64_t t = f->best_effort_timestamp;
            if (t != AV_NOPTS_VALUE && t > limit) break;
            if (!uniform(judge, f)) {
                av_frame_unref(at.get());
                if (av_frame_ref(at.get(), f) < 0) return {Code::out_of_memory, "out of memory"};
                chosen = t != AV_NOPTS_VALUE ? t : chosen + seen * report.picture;
                out->all_uniform = false;
                out->skipped_uniform = true;
                break;
            }
        }
        out->time = (chosen - report.start) * tb;
    }
    ReadPath path;
    return bgra_picture(path, at.get(), req.width, req.height, req.mode, &out->picture);
}

}  // namespace ffm::cli
