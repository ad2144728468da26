// The easy object's private layout. Only engine/ includes this header; api/
// reaches the engine through engine/ffm_engine_api.h.
//
// The object holds the caller's settings and two owned parts, the decoder
// side (ffm_decoder.h: the input, its decoder and the read path's pictures)
// and the encoder side (ffm_encoder.h: the output, its encoder and the
// loop's pictures), each with its own open and its own close.
#ifndef FFM_OBJECT_H
#define FFM_OBJECT_H

#include <cstddef>
#include <cstdint>

#include "engine/ffm_budget.h"
#include "engine/ffm_decoder.h"
#include "engine/ffm_encoder.h"
#include "ffm/ffm_easy.h"

constexpr size_t kFFM_PathBytes = 512;

// FFM_easyInit mallocs the object, zero-fills it as a whole and constructs it
// in place; the all-zero state is every member's default (null pointers, 0,
// empty strings). FFM_easyCleanup closes both parts, destroys the object and
// frees it.
struct FFM_EasyObj {
    char inputfile[kFFM_PathBytes];   // option 0
    char outputfile[kFFM_PathBytes];  // option 8
    FFM_EncParam encparam;            // option 10

    ffm::EncoderSide enc;  // opened by FFM_easyTransCode

    // ---- Settings ----
    int32_t encode;      // option 9
    int32_t out_width;   // option 2
    int32_t out_height;  // option 2
    int32_t out_pixfmt;  // option 1 (interface number)
    int32_t rotate;      // option 3
    int32_t transcode;   // option 5

    ffm::DecoderSide dec;  // opened by option 0

    int32_t totalfilesize;     // low 32 bits of the input's size
    int32_t open_for_picture;  // set by the one-call grab before option 0: the open
                               // analyses only as far as the first picture needs

    FFM_ProcessNotifyCallback progress_cb;
    intptr_t progress_user;
    int32_t loop_running;  // the transcode loop runs: options and reads are refused

    ffm::budget::CallBudget budget;  // the open or read in progress
};

// ---- Pictures ----------------------------------------------------------------

// A frame whose planes lie packed in one av_malloc buffer (rows at width x bytes
// per pixel). `pixfmt` is an interface number. Null on any failure. Freed by
// prvFFM_FreePicture (engine/ffm_owned.h), which ffm::PicturePtr calls.
AVFrame *prvFFM_AllocPicture(int32_t pixfmt, int32_t width, int32_t height);

// ---- The two teardowns -------------------------------------------------------

// The decoder side: the input, its decoder, the read path's pictures and
// scaler. Always 0.
int32_t prvFFM_DEC_Close(FFM_EasyObj *obj);

// The encoder side: writes the trailer when the header was written (after
// the pictures the encoder still holds), then releases the output, the
// encoder and the loop's pictures and scaler, as far as they exist.
void prvFFM_ENC_Close(FFM_EasyObj *obj);

#endif
