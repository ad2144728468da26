/* Layout checks of the records the bridge exchanges with the siblings. Plain
 * C or C++; the tests also compile it in a 32-bit build. */
#ifndef FFM_BRIDGE_LAYOUT_H
#define FFM_BRIDGE_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "common/ffm_static_assert.h"
#include "ffm/ffm_sibling.h"

/* Records without pointers: the same bytes on every build. */
FFM_STATIC_ASSERT(sizeof(float) == 4, "frame_rate is an IEEE single");
FFM_STATIC_ASSERT(sizeof(FFT_MediaInfo) == 192, "FFT_MediaInfo is 192 bytes");
FFM_STATIC_ASSERT(offsetof(FFT_MediaInfo, has_video) == 120, "has_video at 120");
FFM_STATIC_ASSERT(offsetof(FFT_MediaInfo, frame_rate) == 136, "frame_rate at 136");
FFM_STATIC_ASSERT(offsetof(FFT_MediaInfo, has_audio) == 180, "has_audio at 180");
FFM_STATIC_ASSERT(offsetof(FFT_MediaInfo, sample_rate) == 184, "sample_rate at 184");

FFM_STATIC_ASSERT(sizeof(FFM_TransParam) == 56, "FFM_TransParam is 56 bytes");
FFM_STATIC_ASSERT(offsetof(FFM_TransParam, value) == 0, "value at 0");
FFM_STATIC_ASSERT(offsetof(FFM_TransParam, mode) == 4, "mode at 4");
FFM_STATIC_ASSERT(offsetof(FFM_TransParam, image_value) == 8, "image_value at 8");
FFM_STATIC_ASSERT(offsetof(FFM_TransParam, target) == 12, "target at 12");
FFM_STATIC_ASSERT(offsetof(FFM_TransParam, reserved) == 20, "reserved at 20");

/* The progress record holds pointer-sized members: 12 bytes where pointers
 * are 32-bit. */
#if UINTPTR_MAX == 0xFFFFFFFFu
FFM_STATIC_ASSERT(sizeof(FFM_TransProgress) == 12, "FFM_TransProgress is 12 bytes");
FFM_STATIC_ASSERT(offsetof(FFM_TransProgress, user) == 4, "user at 4");
FFM_STATIC_ASSERT(offsetof(FFM_TransProgress, proc) == 8, "proc at 8");
#endif
FFM_STATIC_ASSERT(offsetof(FFM_TransProgress, reserved) == 0, "reserved at 0");

#endif /* FFM_BRIDGE_LAYOUT_H */
