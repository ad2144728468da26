// An easy object owned by a test, released with FFM_Release when it goes, and
// the option calls that tests make on one again and again.
#ifndef FFM_TEST_EASY_OBJ_H
#define FFM_TEST_EASY_OBJ_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ffm/ffm_api.h"
#include "tests/support/pictures.h"

namespace media {

struct EasyRelease {
    void operator()(FFM_EasyObj *o) const { FFM_Release(o); }
};
using EasyObj = std::unique_ptr<FFM_EasyObj, EasyRelease>;

// A new object, as a host makes one.
inline EasyObj new_obj() { return EasyObj(FFM_Create()); }

// Option 0.
inline int32_t open_input(FFM_EasyObj *o, const std::string &path) {
    return FFM_easySetOpt(o, FFM_OPT_INPUT_FILE, reinterpret_cast<intptr_t>(path.c_str()));
}

// Sets the output format, size and rotation (options 1-3), in that order;
// true when all three took.
inline bool set_output(FFM_EasyObj *o, int32_t pixfmt, int32_t w, int32_t h, int32_t rotate) {
    const int32_t size[2] = {w, h};
    return FFM_easySetOpt(o, FFM_OPT_OUT_PIXFMT, pixfmt) == 0 &&
           FFM_easySetOpt(o, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(size)) == 0 &&
           FFM_easySetOpt(o, FFM_OPT_ROTATE, rotate) == 0;
}

// Opens `path` on `o` and sets the output, in the documented order.
inline bool configure(FFM_EasyObj *o, const std::string &path, int32_t pixfmt, int32_t w, int32_t h,
                      int32_t rotate) {
    return open_input(o, path) == 0 && set_output(o, pixfmt, w, h, rotate);
}

// One FFM_GetBufferFromFile on a new object: `ok` is the call's result, and
// the out-values stay -7 where the call leaves them alone.
struct Grabbed {
    int32_t ok = -7;
    uint8_t *pixels = nullptr;
    int32_t width = -7, height = -7;
    EasyObj obj;  // owns the pixels

    size_t bgra_bytes() const { return static_cast<size_t>(width) * height * 4; }
};

inline Grabbed grab(const std::string &path, int32_t w = -1, int32_t h = -1, int32_t mode = 0) {
    Grabbed g;
    g.obj = new_obj();
    g.ok = FFM_GetBufferFromFile(g.obj.get(), path.c_str(), &g.pixels, w, h, &g.width, &g.height,
                                 mode);
    return g;
}

// The grab gave a picture of `w` x `h` that is `want` within rounding (the
// tool's picture, media::tool_bgra).
inline ::testing::AssertionResult gave(const Grabbed &g, int32_t w, int32_t h,
                                       const std::vector<uint8_t> &want) {
    if (g.ok != 1) return ::testing::AssertionFailure() << "the grab gave " << g.ok;
    if (g.width != w || g.height != h)
        return ::testing::AssertionFailure()
               << "size " << g.width << "x" << g.height << ", expected " << w << "x" << h;
    return pictures::similar(g.pixels, g.bgra_bytes(), want);
}

}  // namespace media

#endif
