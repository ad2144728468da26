// The easy object's private layout. engine/ and the published functions of
// api/ include this header; callers see the opaque handle of ffm/ffm_easy.h.
//
// The object holds the caller's settings and three owned parts: the decoder
// side (ffm_input.h: the input and its decoder), the read path's pictures
// (ffm_read_path.h) and the encoder side (ffm_output.h: the output and its
// encoder), each with its own operations and its own release.
#ifndef FFM_OBJECT_H
#define FFM_OBJECT_H

#include <cstddef>
#include <cstdint>

#include "engine/ffm_input.h"
#include "engine/ffm_output.h"
#include "engine/ffm_read_path.h"
#include "ffm/ffm_easy.h"

constexpr size_t kFFM_PathBytes = 512;

// FFM_easyInit mallocs the object, zero-fills it as a whole and constructs it
// in place; FFM_easyCleanup releases the parts, destroys the object and frees
// it.
struct FFM_EasyObj {
    char inputfile[kFFM_PathBytes];   // option 0
    char outputfile[kFFM_PathBytes];  // option 8
    FFM_EncParam encparam;            // option 10

    // ---- Settings ----
    int32_t encode;      // option 9
    int32_t out_width;   // option 2
    int32_t out_height;  // option 2
    int32_t out_pixfmt;  // option 1 (interface number)
    int32_t rotate;      // option 3
    int32_t transcode;   // option 5

    int32_t totalfilesize;     // low 32 bits of the input's size
    int32_t open_for_picture;  // set by the one-call grab before option 0: the open
                               // analyses only as far as the first picture needs

    FFM_ProcessNotifyCallback progress_cb;
    intptr_t progress_user;
    int32_t loop_running;  // the transcode loop runs: options and reads are refused

    ffm::Input input;    // opened by option 0
    ffm::ReadPath read;  // the pictures reads hand out
    ffm::Output output;  // opened by FFM_easyTransCode

    // The read path's settings in force (options 1, 2 and 3).
    ffm::OutputSettings read_settings() const {
        return {out_pixfmt, out_width, out_height, rotate};
    }
};

#endif
