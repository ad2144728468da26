// Library-wide set-up and the one-call probe.
#include "ffm/ffm_api.h"

#include "api/ffm_calls.h"
#include "common/ffm_guard.h"
#include "common/ffm_text.h"
#include "engine/ffm_pixfmt.h"

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_GlobalInit(void) {
    // FFmpeg registers its codecs and formats by itself. What is left to do
    // before the first input opens is the library's own process-wide set-up:
    // the pixel-format table and the conversion code page.
    ffm::guarded_void([] {
        ffm::pixfmt_table_init();
        (void)ffm::conversion_code_page();
    });
    return 0;
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_GlobalDeInit(void) { return 0; }

extern "C" FFM_EXPORTED FFM_EasyObj *FFM_CALL FFM_Create(void) { return FFM_easyInit(); }

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_Release(FFM_EasyObj *obj) {
    if (!obj) return 0;
    return FFM_easyCleanup(obj);
}

namespace {

// The probe on a private easy object, which is released before returning:
// the input is opened by `open` (option 0, or its equivalent for a name of
// another source) and the record filled only when that succeeded.
template <typename Open>
int32_t detect(FFM_ClipInfo *info, Open &&open) {
    if (!info) return 0;
    FFM_EasyObj *obj = FFM_easyInit();
    if (!obj) return 0;
    int32_t ok = 0;
    if (open(obj) == 0 && FFM_easyGetInfo(obj, info) == 0) ok = 1;
    FFM_easyCleanup(obj);
    return ok;
}

}  // namespace

namespace ffm::api {

int32_t detect_clip_info(const FilePath &file, FFM_ClipInfo *info) {
    return detect(info,
                  [&](FFM_EasyObj *obj) { return open_input(obj, file, file.shown().c_str()); });
}

}  // namespace ffm::api

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_DetectionClipInfo(const char *path,
                                                               FFM_ClipInfo *info) {
    return ffm::guarded<int32_t>(0, [&] {
        if (!path) return 0;
        return detect(info, [&](FFM_EasyObj *obj) {
            return FFM_easySetOpt(obj, FFM_OPT_INPUT_FILE, reinterpret_cast<intptr_t>(path));
        });
    });
}
