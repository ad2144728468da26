// Owning pointers for the FFmpeg objects the tool makes itself (its own
// decoding for `thumb --at`, the image encoder, the scalers): the engine's,
// under the tool's shorter names.
#ifndef FFM_AV_H
#define FFM_AV_H

#include "engine/ffm_owned.h"

namespace ffm::cli {

using Codec = CodecContextPtr;
using Frame = FramePtr;
using Packet = PacketPtr;
using Scaler = ScalerPtr;

}  // namespace ffm::cli

#endif
