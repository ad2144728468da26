// Helpers shared by the bridge's export tests.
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

// The "%p" text of a pointer, as the doubles log it.
inline std::string pointer_text(const void *p) {
    char b[64];
    std::snprintf(b, sizeof b, "%p", p);
    return b;
}

}  // namespace bridge_test

#endif
