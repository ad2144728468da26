// The transcode loop.
//
// Every picture goes the way of the read path and then through a second scale
// to the encoder's size and format: the output file is what a caller gets
// from FFM_easyReadVideoFrame, a bicubic scale and FFM_easyWriteVideoFrame.
// No caller sees the intermediate picture during the loop, so work on it that
// changes nothing in the output may be left out:
//
// - When the read path's scale would be a plain copy (the decoded frame's own
//   format and size, no rotation, no range conversion), the second scale reads
//   the decoded frame itself.
// - The second scale writes straight into the encoder's pooled input picture,
//   or, where that picture's planes do not start and step on the scaler's
//   block (odd widths), into an aligned stand-in that is copied over.
#include "engine/ffm_transcode.h"

#include "engine/ffm_pixfmt.h"
#include "engine/ffm_scale.h"

namespace ffm {
namespace {

// Scales `src` (w x h, fmt) into the encoder's next picture and encodes it;
// the second scaler is made on the first picture and anew only when the
// pictures change. False when the loop cannot go on.
bool encode_picture(Output &out, LoopResult *r, const uint8_t *const src_data[],
                    const int src_linesize[], int w, int h, AVPixelFormat fmt) {
    AVFrame *enc = nullptr;
    if (!out.next_picture(&enc).ok()) return false;
    ScalerPtr &sws = out.loop_scaler();
    if (!cache_scaler(sws, w, h, fmt, enc)) return false;
    if (!scale_into(sws.get(), src_data, src_linesize, h, enc, &out.loop_stand_in())) return false;
    // A failed write loses that picture; the loop goes on.
    if (Status sent = out.send(); !sent.ok()) {
        if (r->lost++ == 0) r->first_loss = sent;
    }
    return true;
}

}  // namespace

Status read_picture(Input &in, ReadPath &path, const OutputSettings &s, Picture *out) {
    if (Status p = path.prepare(s); !p.ok()) return p;
    AVFrame *frame = nullptr;
    if (Status r = in.next_frame(&frame); !r.ok()) return r;
    Status c = path.convert(frame, out);
    av_frame_unref(frame);  // the decoder's buffers go back at once
    return c;
}

LoopResult run_transcode(Input &in, ReadPath &path, const OutputSettings &s, Output &out,
                         const std::function<bool()> &go_on) {
    LoopResult r;
    if (!in.is_open()) {
        r.end = {Code::end_of_input, "no input is open"};
        return r;
    }
    if (!out.is_open()) {
        r.end = {Code::no_output, "no output is open"};
        return r;
    }
    for (;;) {
        // Refused before consuming input when there is nothing to write into.
        if (Status p = path.prepare(s); !p.ok()) {
            r.end = p;
            break;
        }
        in.start_call();  // each picture's read has a budget of its own
        bool ok = false;
        if (path.turns()) {
            Picture pic;
            if (Status rd = read_picture(in, path, s, &pic); !rd.ok()) {
                r.end = rd;
                break;
            }
            ++r.pictures;
            if (!go_on()) {
                r.stopped = true;
                break;
            }
            ok = encode_picture(out, &r, pic.frame->data, pic.frame->linesize, pic.width,
                                pic.height, pixfmt_from_interface(pic.pixfmt));
        } else {
            AVFrame *f = nullptr;
            if (Status rd = in.next_frame(&f); !rd.ok()) {
                r.end = rd;
                break;
            }
            ++r.pictures;
            if (!go_on()) {
                av_frame_unref(f);
                r.stopped = true;
                break;
            }
            if (path.copies(f)) {
                ok = encode_picture(out, &r, f->data, f->linesize, f->width, f->height,
                                    static_cast<AVPixelFormat>(f->format));
            } else if (const AVFrame *mid = path.scale(f)) {
                // The read path's own scale, read where it landed: the output
                // picture or its aligned stand-in.
                ok = encode_picture(out, &r, mid->data, mid->linesize, mid->width, mid->height,
                                    static_cast<AVPixelFormat>(mid->format));
            }
            av_frame_unref(f);  // the decoder's buffers go back at once
        }
        if (!ok) {
            r.end = {Code::out_of_memory, "the picture cannot be scaled for the encoder"};
            break;
        }
    }
    return r;
}

}  // namespace ffm
