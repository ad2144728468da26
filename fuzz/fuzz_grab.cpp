// Fuzz target: the first-frame grab (FFM_GetBufferFromFile) at a few wanted
// sizes and rotation modes, chosen from the input's last bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ffm/ffm_api.h"
#include "fuzz/fuzz_support.h"

namespace {

struct WantedSize {
    int32_t w, h;
};
// The stream's own size (as the plug-in asks), small, odd and degenerate ones.
constexpr WantedSize kSizes[] = {{-1, -1}, {64, 48}, {33, 17}, {1, 1}, {-1, 240}, {0, 0}};
constexpr int32_t kRotations[] = {0, 1, 2, 3, 4};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using ffm::fuzz::choose;
    const WantedSize want = kSizes[choose(data, size, 0, std::size(kSizes))];
    const int32_t rotate = kRotations[choose(data, size, 1, std::size(kRotations))];

    FFM_EasyObj *obj = FFM_Create();
    if (!obj) return 0;
    uint8_t *pixels = nullptr;
    int32_t w = -7, h = -7;
    const int32_t ok = FFM_GetBufferFromFile(obj, ffm::fuzz::input_path(data, size), &pixels,
                                             want.w, want.h, &w, &h, rotate);
    ffm::fuzz::report("grab %dx%d rotate %d: %d, %dx%d", want.w, want.h, rotate, ok, w, h);
    ffm::fuzz::feature({static_cast<uint64_t>(ok), ffm::fuzz::size_class(w),
                        ffm::fuzz::size_class(h), static_cast<uint64_t>(rotate)});
    if (ok == 1) {
        if (!pixels || w <= 0 || h <= 0) std::abort();
        // A quarter turn exchanges the sides of a wanted size.
        if (want.w > 0 && want.h > 0) {
            const bool swap = rotate == 1 || rotate == 3;
            if (w != (swap ? want.h : want.w) || h != (swap ? want.w : want.h)) std::abort();
        }
        ffm::fuzz::touch(pixels, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    } else if (ok != 0 || pixels || w != -7 || h != -7) {
        std::abort();  // a failed grab leaves the out-values alone
    }
    FFM_Release(obj);
    return 0;
}
