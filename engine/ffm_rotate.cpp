#include "engine/ffm_rotate.h"

#include <cstring>

namespace {

enum class Turn { left90, half, right90 };

// One pass over the source with direct index arithmetic into the destination.
// E is the element type, moved whole (a 16-bit YUYV pair travels together).
template <typename E, Turn T>
void rotate_plane(const uint8_t *src_bytes, int32_t w, int32_t h, uint8_t *dst_bytes) {
    for (int32_t i = 0; i < h; ++i) {
        const uint8_t *row = src_bytes + static_cast<size_t>(i) * w * sizeof(E);
        for (int32_t j = 0; j < w; ++j) {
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
