// The fixed quantiser of the encoder record (its qscale), as each encoder
// takes it.
#ifndef FFM_QUANTISER_H
#define FFM_QUANTISER_H

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ffm {

// Sets the fixed quantiser for `qscale` on a context made for `encoder`
// (not yet opened); returns the lambda every picture must carry (0 when the
// encoder takes its quantiser elsewhere).
int32_t apply_quantiser(AVCodecContext *ctx, const AVCodec *encoder, int32_t qscale);

}  // namespace ffm

#endif
