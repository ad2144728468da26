// The fixed quantiser.
//
// The record's qscale is an MPEG quantiser scale: 1 is the finest, 31 the
// coarsest. FFmpeg's own encoders (mpeg4, mpeg1video, msmpeg4, flv, mjpeg ...)
// take it as lambda = qscale x FF_QP2LAMBDA, but from each picture's
// `quality`, not from the context alone, so both are set. Other encoders keep
// their quantiser in a scale of their own and get it mapped:
//
//   libx264     qp  = round(12 + 6 log2(qscale / 0.85)), 0..51: x264's own
//               relation between its QP and an MPEG scale (qscale = 0.85 x
//               2^((QP - 12) / 6)). qscale 1 -> 13, 2 -> 19, 5 -> 27, 31 -> 43.
//   libvpx-vp9  crf = round(7 + 11 log2(qscale)), 0..63, with no bit rate, so
//               that the quality is constant rather than capped: fitted so
//               that each crf gives about the PSNR that x264 gives at the
//               mapped qp. qscale 1 -> 7, 2 -> 18, 5 -> 33, 31 -> 61.
//   libtheora   quality 0..10, higher is better: 10 x (31 - qscale) / 30,
//               handed over as global_quality = quality x FF_QP2LAMBDA, which
//               is how that encoder reads it. qscale 1 -> 10, 31 -> 0.
//
// Out-of-range scales are clamped to 1..31 for the mapped encoders.
#include "engine/ffm_quantiser.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/opt.h>
}

namespace ffm {
namespace {

enum class Quantiser { picture_quality, x264_qp, vp9_crf, theora_quality };

struct QuantiserRule {
    const char *encoder;
    Quantiser kind;
};

const QuantiserRule kQuantiserRules[] = {
    {"libx264", Quantiser::x264_qp},
    {"libx264rgb", Quantiser::x264_qp},
    {"libvpx-vp9", Quantiser::vp9_crf},
    {"libtheora", Quantiser::theora_quality},
};

Quantiser quantiser_of(const AVCodec *encoder) {
    if (encoder)
        for (const QuantiserRule &r : kQuantiserRules)
            if (std::strcmp(encoder->name, r.encoder) == 0) return r.kind;
    return Quantiser::picture_quality;
}

double mpeg_scale(int32_t qscale) { return std::clamp(qscale, 1, 31); }

int x264_qp(int32_t qscale) {
    const long qp = std::lround(12.0 + 6.0 * std::log2(mpeg_scale(qscale) / 0.85));
    return static_cast<int>(std::clamp(qp, 0L, 51L));
}

int vp9_crf(int32_t qscale) {
    const long crf = std::lround(7.0 + 11.0 * std::log2(mpeg_scale(qscale)));
    return static_cast<int>(std::clamp(crf, 0L, 63L));
}

int theora_global_quality(int32_t qscale) {
    const double quality = 10.0 * (31.0 - mpeg_scale(qscale)) / 30.0;
    return static_cast<int>(std::lround(quality * FF_QP2LAMBDA));
}

// A 32-bit product that wraps instead of overflowing, like the record's
// other arithmetic.
int32_t lambda_of(int32_t qscale) {
    return static_cast<int32_t>(static_cast<uint32_t>(qscale) *
                                static_cast<uint32_t>(FF_QP2LAMBDA));
}

}  // namespace

int32_t apply_quantiser(AVCodecContext *ctx, const AVCodec *encoder, int32_t qscale) {
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = lambda_of(qscale);
    switch (quantiser_of(encoder)) {
        case Quantiser::picture_quality:
            return ctx->global_quality;
        case Quantiser::x264_qp:
            av_opt_set_int(ctx->priv_data, "qp", x264_qp(qscale), 0);
            return 0;
        case Quantiser::vp9_crf:
            av_opt_set_int(ctx->priv_data, "crf", vp9_crf(qscale), 0);
            ctx->bit_rate = 0;  // with a bit rate, crf only caps the quality
            return 0;
        case Quantiser::theora_quality:
            ctx->global_quality = theora_global_quality(qscale);
            return 0;
    }
    return 0;
}

}  // namespace ffm
