// The one-call probe and grab for a name of any source (ffm/ffm_api.h has
// them for narrow names in the conversion code page): the plug-in hands on
// its host's UTF-16 names with these, so that a name outside the code page
// still reaches the file.
#ifndef FFM_CALLS_H
#define FFM_CALLS_H

#include <cstdint>

#include "common/ffm_text.h"
#include "ffm/ffm_easy.h"

namespace ffm::api {

// Option 0 of `obj` for `file`: the file's check and its two notices (with
// `shown` for the name), then the open. 0 or 1, as the option gives.
int32_t open_input(FFM_EasyObj *obj, const FilePath &file, const char *shown);

// FFM_DetectionClipInfo for `file`: 1 when `info` was filled, else 0.
int32_t detect_clip_info(const FilePath &file, FFM_ClipInfo *info);

// FFM_GetBufferFromFile for `file`, with its results.
int32_t grab_first_frame(FFM_EasyObj *obj, const FilePath &file, uint8_t **pixels, int32_t width,
                         int32_t height, int32_t *out_width, int32_t *out_height, int32_t rotate);

}  // namespace ffm::api

#endif
