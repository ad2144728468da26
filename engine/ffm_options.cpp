// FFM_easySetOpt: the easy object's one configuration entry.
#include <cstring>

#include "common/ffm_guard.h"
#include "common/ffm_text.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_object.h"
#include "engine/ffm_rotate.h"

namespace {

// Copies a caller's path like strncpy into a 512-byte field. Paths of 512 bytes
// or more are refused: the copy could not keep its terminator.
bool copy_path(char (&field)[kFFM_PathBytes], const char *value) {
    if (!value) return false;
    const size_t len = strnlen(value, kFFM_PathBytes);
    if (len >= kFFM_PathBytes) return false;
    // strncpy semantics: the rest of the field is zero-filled.
    std::memcpy(field, value, len);
    std::memset(field + len, 0, kFFM_PathBytes - len);
    return true;
}

// The previous picture goes before the new one is made.
void remake(ffm::PicturePtr &field, int32_t pixfmt, int32_t width, int32_t height) {
    field.reset();
    field.reset(prvFFM_AllocPicture(pixfmt, width, height));
}

int32_t open_input(FFM_EasyObj *obj, const char *path) {
    // One input per object: a second open would orphan the first.
    if (obj->dec.inctx || obj->dec.dec_ctx) return 1;
    if (!copy_path(obj->inputfile, path)) return 1;

    const auto wide = ffm::to_utf16(obj->inputfile);
    uint64_t size = 0;
    if (!wide || ffm::plat::regular_file_size(wide.get(), &size) != ffm::plat::FileOpen::ok)
        return 1;

    obj->totalfilesize = static_cast<int32_t>(static_cast<uint32_t>(size));  // low 32 bits
    ffm::diag::input_size(obj->totalfilesize);
    if (size == 0) {
        ffm::diag::input_empty(path);
        return 1;
    }
    return prvFFM_DEC_Open(obj->inputfile, obj) == 0 ? 0 : 1;
}

int32_t set_rotation(FFM_EasyObj *obj, int32_t mode) {
    obj->rotate = mode;
    obj->dec.rot_picture.reset();
    // Not a rotation (compared unsigned, so negative too): no rotated picture,
    // rotate_fn left as it was; reads hand out the unrotated picture.
    const ffm::rotation::Mode *m = ffm::rotation::mode(mode);
    if (!m) return 0;
    // Mode 0 too makes a picture, at the output size.
    int32_t w = 0, h = 0;
    ffm::rotation::turned_size(mode, obj->out_width, obj->out_height, &w, &h);
    obj->dec.rot_picture.reset(prvFFM_AllocPicture(obj->out_pixfmt, w, h));
    obj->dec.rotate_fn = m->fn;
    return 0;
}

int32_t set_option(FFM_EasyObj *obj, int32_t code, intptr_t value) {
    switch (static_cast<uint32_t>(code)) {
        case FFM_OPT_INPUT_FILE:
            return open_input(obj, reinterpret_cast<const char *>(value));
        case FFM_OPT_OUT_PIXFMT:
            obj->out_pixfmt = static_cast<int32_t>(value);
            remake(obj->dec.out_picture, obj->out_pixfmt, obj->out_width, obj->out_height);
            return 0;
        case FFM_OPT_OUT_SIZE: {
            const auto *size = reinterpret_cast<const int32_t *>(value);
            if (size) {
                obj->out_width = size[0];
                obj->out_height = size[1];
            }
            remake(obj->dec.out_picture, obj->out_pixfmt, obj->out_width, obj->out_height);
            return 0;
        }
        case FFM_OPT_ROTATE:
            return set_rotation(obj, static_cast<int32_t>(value));
        case FFM_OPT_RESERVED4:
            return 0;
        case FFM_OPT_TRANSCODE:
            obj->transcode = static_cast<int32_t>(value);
            return 0;
        case FFM_OPT_OUTPUT_FILE:
            return copy_path(obj->outputfile, reinterpret_cast<const char *>(value)) ? 0 : 1;
        case FFM_OPT_ENCODE:
            obj->encode = static_cast<int32_t>(value);
            return 0;
        case FFM_OPT_ENC_PARAM: {
            const auto *param = reinterpret_cast<const FFM_EncParam *>(value);
            if (param) std::memcpy(&obj->encparam, param, sizeof obj->encparam);
            remake(obj->enc.enc_picture, obj->encparam.pix_fmt, obj->encparam.width,
                   obj->encparam.height);
            return 0;
        }
        default:  // 6, 7, above 10 and negative codes
            return 1;
    }
}

}  // namespace

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easySetOpt(FFM_EasyObj *obj, int32_t code,
                                                        intptr_t value) {
    return ffm::guarded<int32_t>(1, [&] {
        // From the progress callback: the loop runs with the options it started with.
        if (!obj || obj->loop_running) return 1;
        return set_option(obj, code, value);
    });
}
