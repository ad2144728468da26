// Fuzz target: sequential reads (FFM_easyReadVideoFrame) over the pictures of
// the input, in an output format, size and rotation chosen from its last
// bytes; capped at kMaxPictures.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "ffm/ffm_api.h"
#include "fuzz/fuzz_support.h"

namespace {

// At most this many pictures, and fewer for large ones: about kPixelBudget
// output pixels in all, so that a legitimate clip of large pictures stays
// within the per-input timeout of a sanitizer build.
constexpr int kMaxPictures = 48;
constexpr int64_t kPixelBudget = 32 << 20;

constexpr int32_t kFormats[] = {FFM_PIXFMT_BGRA,    FFM_PIXFMT_YUV420P, FFM_PIXFMT_YUV444P,
                                FFM_PIXFMT_RGB24,   FFM_PIXFMT_YUYV422, FFM_PIXFMT_RGB565LE,
                                FFM_PIXFMT_UYVY422, FFM_PIXFMT_RGBA};
struct Size {
    int32_t w, h;
};
// {0, 0} stands for the stream's own size.
constexpr Size kSizes[] = {{0, 0}, {64, 48}, {33, 17}, {2, 3}, {1, 1}};
constexpr int32_t kRotations[] = {0, 1, 2, 3, 4};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using ffm::fuzz::choose;
    const int32_t pixfmt = kFormats[choose(data, size, 0, std::size(kFormats))];
    Size out = kSizes[choose(data, size, 1, std::size(kSizes))];
    const int32_t rotate = kRotations[choose(data, size, 2, std::size(kRotations))];

    FFM_EasyObj *obj = FFM_easyInit();
    if (!obj) return 0;
    if (FFM_easySetOpt(obj, FFM_OPT_INPUT_FILE,
                       reinterpret_cast<intptr_t>(ffm::fuzz::input_path(data, size))) == 0) {
        FFM_ClipInfo info;
        if (FFM_easyGetInfo(obj, &info) != 0) std::abort();
        if (out.w == 0) out = {info.video_width, info.video_height};
        const int64_t area = std::max<int64_t>(
            {int64_t{1}, int64_t{out.w} * out.h, int64_t{info.video_width} * info.video_height});
        const int max_pictures =
            static_cast<int>(std::clamp<int64_t>(kPixelBudget / area, 1, kMaxPictures));
        const int32_t wh[2] = {out.w, out.h};
        FFM_easySetOpt(obj, FFM_OPT_OUT_PIXFMT, pixfmt);
        FFM_easySetOpt(obj, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(wh));
        FFM_easySetOpt(obj, FFM_OPT_ROTATE, rotate);

        // A failed read writes no out-value. It ends the reading at the end
        // of the input; after a picture that could not be made (one the
        // scaler cannot take, one that outlasted its read's budget) the next
        // read goes on, so reading stops at the second failure in a row.
        int pictures = 0;
        for (int i = 0, failed = 0; i < max_pictures && failed < 2; ++i) {
            uint8_t *pic = nullptr;
            int32_t w = 0, h = 0, fmt = -1;
            if (FFM_easyReadVideoFrame(obj, &pic, &w, &h, &fmt) != 0) {
                if (pic || w || h || fmt != -1) std::abort();
                ++failed;
                continue;
            }
            failed = 0;
            ++pictures;
            if (!pic || fmt != pixfmt || w <= 0 || h <= 0) std::abort();
            const bool swap = (rotate == 1 || rotate == 3) && (w != out.w || h != out.h);
            if (w != (swap ? out.h : out.w) || h != (swap ? out.w : out.h)) std::abort();
            ffm::fuzz::touch(pic, ffm::fuzz::picture_bytes(fmt, w, h));
        }
        ffm::fuzz::feature({ffm::fuzz::text_value(info.format_name),
                            ffm::fuzz::text_value(info.video_codec_name),
                            ffm::fuzz::size_class(pictures), static_cast<uint64_t>(pixfmt)});
        ffm::fuzz::report("read %d x %d pixfmt %d rotate %d: %d pictures", out.w, out.h, pixfmt,
                          rotate, pictures);
    } else {
        ffm::fuzz::report("read: no input");
    }
    FFM_easyCleanup(obj);
    return 0;
}
