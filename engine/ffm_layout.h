/* Layout checks of the engine's public records. Plain C or C++; also compiled
 * in a 32-bit build by the tests. */
#ifndef FFM_LAYOUT_H
#define FFM_LAYOUT_H

#include <stddef.h>

#include "common/ffm_static_assert.h"
#include "ffm/ffm_easy.h"

/* Stops the build when the size or a checked field offset of the two records that callers share
   with the engine departs from the numbers here. The option code copies FFM_EncParam whole by its
   sizeof from the caller's memory, so both sides must agree on all 36 bytes. */
FFM_STATIC_ASSERT(sizeof(FFM_EncParam) == 36, "FFM_EncParam is 36 bytes");
FFM_STATIC_ASSERT(offsetof(FFM_EncParam, pix_fmt) == 16, "FFM_EncParam.pix_fmt at 16");
FFM_STATIC_ASSERT(offsetof(FFM_EncParam, qscale) == 32, "FFM_EncParam.qscale at 32");

FFM_STATIC_ASSERT(sizeof(FFM_ClipInfo) == 368, "FFM_ClipInfo is 368 bytes");
FFM_STATIC_ASSERT(offsetof(FFM_ClipInfo, format_name) == 16, "format_name at 16");
/* Offsets 272 to 304 leave video_codec_name at most 32 bytes; a longer name would shift the
   checked fields after it. */
FFM_STATIC_ASSERT(offsetof(FFM_ClipInfo, video_codec_name) == 272, "video_codec_name at 272");
FFM_STATIC_ASSERT(offsetof(FFM_ClipInfo, video_decoder_found) == 304, "video_decoder_found at 304");
FFM_STATIC_ASSERT(offsetof(FFM_ClipInfo, video_pixfmt) == 316, "video_pixfmt at 316");
FFM_STATIC_ASSERT(offsetof(FFM_ClipInfo, video_frame_rate) == 320, "video_frame_rate at 320");
FFM_STATIC_ASSERT(offsetof(FFM_ClipInfo, audio_codec_name) == 324, "audio_codec_name at 324");
FFM_STATIC_ASSERT(offsetof(FFM_ClipInfo, audio_decoder_found) == 356, "audio_decoder_found at 356");
FFM_STATIC_ASSERT(offsetof(FFM_ClipInfo, audio_channels) == 364, "audio_channels at 364");
FFM_STATIC_ASSERT(sizeof(float) == 4, "video_frame_rate is an IEEE single");

#endif
