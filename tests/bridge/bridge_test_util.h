// Helpers shared by the bridge's tests.
#ifndef FFM_BRIDGE_TEST_UTIL_H
#define FFM_BRIDGE_TEST_UTIL_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ffm/ffm_bridge.h"

namespace bridge_test {

using TranscodeByFileFn = decltype(&FFM_TranscodeVideoByFile);
using TranscodeStopFn = decltype(&FFM_TranscodeStop);
using TranscodeDvdFn = decltype(&FFM_TranscodeDVDModeVideoByFile);

// A user value that needs all of a 64-bit pointer-sized integer where there
// is one.
constexpr intptr_t kWideUser = sizeof(intptr_t) > 4 ? static_cast<intptr_t>(0x123456789ABLL)
                                                    : 0x12345;

// The 56 bytes of a parameter record in lower-case hex, as the double logs it.
inline std::string param_hex(int32_t value, int32_t mode, int32_t image_value) {
    std::string hex;
    auto put32 = [&](uint32_t v) {
        char b[9];
        for (int i = 0; i < 4; ++i) {
            std::snprintf(b, sizeof b, "%02x", (v >> (8 * i)) & 0xFF);
            hex += b;
        }
    };
    put32(static_cast<uint32_t>(value));
    put32(static_cast<uint32_t>(mode));
    put32(static_cast<uint32_t>(image_value));
    hex += "70616c2d64766400";  // "pal-dvd" and its terminator
    hex += std::string(36 * 2, '0');
    return hex;
}

// Little-endian fields of a file's bytes.
inline uint32_t le16(const std::vector<uint8_t> &b, size_t at) { return b[at] | (b[at + 1] << 8); }
inline uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The still image's 24-bit bitmap at each size: rows fill out to 4 bytes
// (1 -> 4, 2 -> 8, 3 -> 12, 4 -> 12 with no fill), behind 54 header bytes.
struct BitmapShape {
    int32_t width, height;
    int32_t stride, image_size, file_size;
};
inline const std::vector<BitmapShape> &bitmap_shapes() {
    static const std::vector<BitmapShape> shapes = {
        {1, 1, 4, 4, 58},   {2, 1, 8, 8, 62},   {3, 1, 12, 12, 66},
        {3, 2, 12, 24, 78}, {4, 1, 12, 12, 66}, {4, 2, 12, 24, 78},
        {4, 3, 12, 36, 90}, {5, 1, 16, 16, 70}, {720, 576, 2160, 1244160, 1244214},
    };
    return shapes;
}

// The "%p" text of a pointer, as the doubles log it.
inline std::string pointer_text(const void *p) {
    char b[64];
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}

}  // namespace bridge_test

#endif
