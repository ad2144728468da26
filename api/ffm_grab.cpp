// The one-call first-frame grab: a fixed sequence of engine calls.
#include "api/ffm_calls.h"
#include "common/ffm_guard.h"
#include "engine/ffm_object.h"
#include "ffm/ffm_api.h"

namespace {

// The grab, its input opened by `open` (option 0, or its equivalent for a
// name of another source).
template <typename Open>
int32_t grab(FFM_EasyObj *obj, Open &&open, uint8_t **pixels, int32_t width, int32_t height,
             int32_t *out_width, int32_t *out_height, int32_t rotate) {
    if (!obj || !pixels || !out_width || !out_height) return 0;
    // The grab needs the first picture and its size, not the rest of what the
    // full analysis finds out: the open decodes that picture at once where it
    // tells what the analysis would.
    obj->open_for_picture = 1;
    if (open(obj) != 0) return 0;
    FFM_ClipInfo info;
    if (FFM_easyGetInfo(obj, &info) != 0) return 0;

    // -1 in either dimension takes the stream's own size for both.
    int32_t size[2] = {width, height};
    if (width == -1 || height == -1) {
        size[0] = info.video_width;
        size[1] = info.video_height;
    }
    if (size[0] <= 0 || size[1] <= 0) return 0;  // no picture can be made at that size

    if (FFM_easySetOpt(obj, FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA) != 0) return 0;
    if (FFM_easySetOpt(obj, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(size)) != 0) return 0;
    if (FFM_easySetOpt(obj, FFM_OPT_ROTATE, rotate) != 0) return 0;
    if (FFM_easySetOpt(obj, FFM_OPT_RESERVED4, 0) != 0) return 0;
    if (FFM_easySetOpt(obj, FFM_OPT_TRANSCODE, 0) != 0) return 0;
    if (FFM_easyTransCode(obj) != 0) return 0;  // encoding is off: returns at once

    uint8_t *data = nullptr;
    int32_t w = 0, h = 0, fmt = 0;
    if (FFM_easyReadVideoFrame(obj, &data, &w, &h, &fmt) != 0) return 0;
    *pixels = data;
    *out_width = w;
    *out_height = h;
    return 1;
}

}  // namespace

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_GetBufferFromFile(FFM_EasyObj *obj, const char *path,
                                                               uint8_t **pixels, int32_t width,
                                                               int32_t height, int32_t *out_width,
                                                               int32_t *out_height,
                                                               int32_t rotate) {
    return ffm::guarded<int32_t>(0, [&] {
        if (!path) return 0;
        const auto option_0 = [path](FFM_EasyObj *o) {
            return FFM_easySetOpt(o, FFM_OPT_INPUT_FILE, reinterpret_cast<intptr_t>(path));
        };
        return grab(obj, option_0, pixels, width, height, out_width, out_height, rotate);
    });
}

namespace ffm::api {

int32_t grab_first_frame(FFM_EasyObj *obj, const FilePath &file, uint8_t **pixels, int32_t width,
                         int32_t height, int32_t *out_width, int32_t *out_height, int32_t rotate) {
    return guarded<int32_t>(0, [&] {
        const auto open = [&file](FFM_EasyObj *o) {
            return open_input(o, file, file.shown().c_str());
        };
        return grab(obj, open, pixels, width, height, out_width, out_height, rotate);
    });
}

}  // namespace ffm::api
