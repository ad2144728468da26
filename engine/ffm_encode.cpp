// Encoder output. Not written yet: opening an output fails, so that nothing
// is encoded until this side exists.
#include "engine/ffm_object.h"

int32_t prvFFM_ENC_Open(FFM_EasyObj *, const char *, const FFM_EncParam *) { return 1; }

AVStream *prvFFM_ENC_AddVideoStream(FFM_EasyObj *, const FFM_EncParam *, int32_t) {
    return nullptr;
}

int32_t prvFFM_ENC_WriteVideoFrame(FFM_EasyObj *, const uint8_t *, uint32_t) { return 1; }
