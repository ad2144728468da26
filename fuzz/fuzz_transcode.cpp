// Fuzz target: a short re-encode (FFM_easyTransCode) of the input into a small
// output in a private folder; container, sizes, rotation and B-frames chosen
// from the input's last bytes. The input's length (-max_len) caps the loop.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ffm/ffm_api.h"
#include "fuzz/fuzz_support.h"

namespace {

const char *const kContainers[] = {"avi", "mpg", "mkv", "mp4"};
struct Size {
    int32_t w, h;
};
constexpr Size kReadSizes[] = {{64, 48}, {0, 0}, {33, 17}};  // {0, 0}: the stream's own
// All sides are even, which suits the halved chroma of YUV420P. A 64 x 48 picture after a quarter
// turn matches the second entry; other combinations hand the encoder a different size from the one
// read.
constexpr Size kEncSizes[] = {{64, 48}, {48, 64}, {34, 18}};
constexpr int32_t kRotations[] = {0, 1, 2, 3};

// Lives on the stack of the run and reaches the callback as its integer user value, so it must
// outlast the transcode call.
struct Progress {
    int32_t total;
    long calls;
};

int32_t FFM_CALL on_progress(FFM_EasyObj *, int32_t pos, int32_t total, intptr_t user) {
    auto *p = reinterpret_cast<Progress *>(user);
    // The total must equal the input's length on every call, and the position may never be
    // negative. The position is not checked for growth.
    if (total != p->total || pos < 0) std::abort();
    ++p->calls;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using ffm::fuzz::choose;
    // The extension varies while the rest of the name stays fixed, so the path has to be rebuilt
    // for each run and removed at its end.
    const std::string out_path = ffm::fuzz::scratch_dir() + "/out." +
                                 kContainers[choose(data, size, 0, std::size(kContainers))];
    Size read = kReadSizes[choose(data, size, 1, std::size(kReadSizes))];
    const Size enc = kEncSizes[choose(data, size, 2, std::size(kEncSizes))];
    const int32_t rotate = kRotations[choose(data, size, 3, std::size(kRotations))];
    const int32_t bframes = choose(data, size, 4, 2) ? 2 : 0;

    FFM_EasyObj *obj = FFM_easyInit();
    if (!obj) return 0;
    if (FFM_easySetOpt(obj, FFM_OPT_INPUT_FILE,
                       reinterpret_cast<intptr_t>(ffm::fuzz::input_path(data, size))) == 0) {
        FFM_ClipInfo info;
        if (FFM_easyGetInfo(obj, &info) != 0) std::abort();
        // Zero is replaced by the stream's real size here, because the output size option below is
        // given explicit dimensions.
        if (read.w == 0) read = {info.video_width, info.video_height};
        const int32_t wh[2] = {read.w, read.h};
        FFM_easySetOpt(obj, FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_YUV420P);
        FFM_easySetOpt(obj, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(wh));
        FFM_easySetOpt(obj, FFM_OPT_ROTATE, rotate);
        FFM_easySetOpt(obj, FFM_OPT_OUTPUT_FILE, reinterpret_cast<intptr_t>(out_path.c_str()));
        // This flag opens the encoder, while FFM_OPT_TRANSCODE below turns on the frame loop;
        // re-encoding needs both.
        FFM_easySetOpt(obj, FFM_OPT_ENCODE, 1);
        FFM_EncParam param = {};
        param.bit_rate = 200000;
        param.width = enc.w;
        param.height = enc.h;
        param.pix_fmt = FFM_PIXFMT_YUV420P;
        param.frame_rate = 25;
        param.gop_size = 12;
        param.max_b_frames = bframes;
        param.qscale = 10;
        FFM_easySetOpt(obj, FFM_OPT_ENC_PARAM, reinterpret_cast<intptr_t>(&param));
        FFM_easySetOpt(obj, FFM_OPT_TRANSCODE, 1);
        // The expected total is set before the callback is registered, since on_progress compares
        // against it from the first picture.
        Progress progress = {static_cast<int32_t>(size), 0};
        FFM_ProcessNotify(obj, on_progress, reinterpret_cast<intptr_t>(&progress));
        const int32_t rc = FFM_easyTransCode(obj);
        ffm::fuzz::report("transcode to %s %dx%d rotate %d bframes %d: %d, %ld pictures",
                          out_path.c_str(), enc.w, enc.h, rotate, bframes, rc, progress.calls);
        // The picture count goes in as a class, so 9 and 15 pictures count alike (both 4) and
        // small differences in length do not look new.
        ffm::fuzz::feature({ffm::fuzz::text_value(info.format_name),
                            ffm::fuzz::text_value(info.video_codec_name),
                            ffm::fuzz::size_class(progress.calls), static_cast<uint64_t>(rc)});
        if (rc != 0) std::abort();  // the output name is always usable
    }
    // Cleanup finishes and closes an open output file, so it comes before the unlink. Both also
    // run when the input did not open.
    FFM_easyCleanup(obj);
    ::unlink(out_path.c_str());
    return 0;
}
