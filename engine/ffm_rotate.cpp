#include "engine/ffm_rotate.h"

#include <cstring>
#include <iterator>

#include "engine/ffm_pixfmt.h"
#include "ffm/ffm_easy.h"

namespace {

enum class Turn { left90, half, right90 };

// One pass over the source with direct index arithmetic into the destination.
// E is the element type, moved whole (a 16-bit YUYV pair travels together).
template <typename E, Turn T>
void rotate_plane(const uint8_t *src_bytes, int32_t w, int32_t h, uint8_t *dst_bytes) {
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t *row = src_bytes + static_cast<size_t>(i) * w * sizeof(E);
        for (int32_t j = 0; j < w; ++j) {
            // The target index is in elements, and for quarter turns a target row is h elements
            // long. With w = 3 and h = 2, the source element that lands at index 0 is the top
            // right one for left90 (i = 0, j = 2: (3-1-2)*2+0), the bottom right one for half (i =
            // 1, j = 2) and the bottom left one for right90 (i = 1, j = 0: 0*2+(2-1-1)).
            size_t d;
            if (T == Turn::left90)
                d = static_cast<size_t>(w - 1 - j) * h + i;
            else if (T == Turn::half)
                d = static_cast<size_t>(h - 1 - i) * w + (w - 1 - j);
            else
                d = static_cast<size_t>(j) * h + (h - 1 - i);
            // memcpy: planes carry no alignment promise for E.
            std::memcpy(dst_bytes + d * sizeof(E), row + static_cast<size_t>(j) * sizeof(E),
                        sizeof(E));
        }
    }
}

template <Turn T>
int32_t rotate(const uint8_t *src, int32_t w, int32_t h, uint8_t *dst, int32_t *size,
               int32_t bits) {
    // The size is written before the null check below, so a call without a source or destination
    // still reports the turned size and moves nothing.
    if (size) {
        size[0] = T == Turn::half ? w : h;
        size[1] = T == Turn::half ? h : w;
    }
    if (!dst || !src) return 0;
    if (bits == 16)
        rotate_plane<uint16_t, T>(src, w, h, dst);
    else if (bits == 32)
        rotate_plane<uint32_t, T>(src, w, h, dst);
    else
        rotate_plane<uint8_t, T>(src, w, h, dst);
    return 0;
}

}  // namespace

int32_t prvFFM_RotateLeft90(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst,
                            int32_t *rotated_size, int32_t bits) {
    return rotate<Turn::left90>(src, width, height, dst, rotated_size, bits);
}

int32_t prvFFM_Rotate180(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst,
                         int32_t *rotated_size, int32_t bits) {
    return rotate<Turn::half>(src, width, height, dst, rotated_size, bits);
}

int32_t prvFFM_RotateRight90(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst,
                             int32_t *rotated_size, int32_t bits) {
    return rotate<Turn::right90>(src, width, height, dst, rotated_size, bits);
}

// ---- Modes, planes and fit checks --------------------------------------------

namespace ffm::rotation {
namespace {

// The position in the table is the mode number, so entries must not be reordered.
constexpr Mode kModes[] = {
    {nullptr, false},              // 0: none
    {prvFFM_RotateLeft90, true},   // 1: a quarter turn counter-clockwise
    {prvFFM_Rotate180, false},     // 2: a half turn
    {prvFFM_RotateRight90, true},  // 3: a quarter turn clockwise
};

// The routines step through rows of exactly `width` elements. A packed 4:2:2
// row of odd width ends in half a pixel pair, so its rows are one element
// longer and cannot be turned that way.
bool rows_pack_into_elements(int32_t pixfmt, int32_t m, int32_t w, int32_t h) {
    if (pixfmt != FFM_PIXFMT_YUYV422 && pixfmt != FFM_PIXFMT_UYVY422) return true;
    int32_t tw = 0, th = 0;
    turned_size(m, w, h, &tw, &th);
    // A quarter turn makes the height the new row width, so both must be even: 4 x 3 passes for a
    // half turn (rows stay 4 wide) but fails for a quarter turn (rows become 3 wide).
    return w % 2 == 0 && tw % 2 == 0;
}

}  // namespace

const Mode *mode(int32_t m) {
    // The cast turns -1 into 4294967295, so one comparison rejects negative and too large modes
    // alike.
    const auto index = static_cast<uint32_t>(m);
    return index < std::size(kModes) ? &kModes[index] : nullptr;
}

bool swaps_sides(int32_t m) {
    const Mode *entry = mode(m);
    return entry && entry->swaps_sides;
}

bool turns(int32_t m) {
    return m == FFM_ROTATE_LEFT90 || m == FFM_ROTATE_180 || m == FFM_ROTATE_RIGHT90;
}

void turned_size(int32_t m, int32_t w, int32_t h, int32_t *turned_w, int32_t *turned_h) {
    const bool swap = swaps_sides(m);
    *turned_w = swap ? h : w;
    *turned_h = swap ? w : h;
}

Planes planes(int32_t pixfmt) {
    switch (pixfmt) {
        case FFM_PIXFMT_YUYV422:
        case FFM_PIXFMT_UYVY422:
        case FFM_PIXFMT_RGB565LE:
        case FFM_PIXFMT_BGR565LE:
            return Planes::bits16;
        case FFM_PIXFMT_RGBA:
        case FFM_PIXFMT_BGRA:
            return Planes::bits32;
        case FFM_PIXFMT_YUV444P:
            return Planes::yuv444p;
        default:
            return Planes::none;
    }
}

bool target_fits(const AVFrame *turned, prvFFM_RotateFn fn, int32_t m, int32_t pixfmt, int32_t w,
                 int32_t h) {
    if (!turned || !fn) return false;
    int32_t tw = 0, th = 0;
    turned_size(m, w, h, &tw, &th);
    // For a 640 x 480 output, a quarter turn needs a 480 x 640 target and a half turn a 640 x 480
    // one; a target left from another mode or format is refused.
    return turned->width == tw && turned->height == th &&
           turned->format == ffm::pixfmt_from_interface(pixfmt) &&
           rows_pack_into_elements(pixfmt, m, w, h);
}

void turn(prvFFM_RotateFn fn, int32_t pixfmt, const AVFrame *src, int32_t w, int32_t h,
          AVFrame *dst, int32_t size[2]) {
    switch (planes(pixfmt)) {
        case Planes::bits16:
            fn(src->data[0], w, h, dst->data[0], size, 16);
            break;
        case Planes::bits32:
            fn(src->data[0], w, h, dst->data[0], size, 32);
            break;
        case Planes::yuv444p:
            // The three planes are all w x h, so each call writes the same values to size.
            for (int p = 0; p < 3; ++p) fn(src->data[p], w, h, dst->data[p], size, 8);
            break;
        case Planes::none:
            break;
    }
}

}  // namespace ffm::rotation
