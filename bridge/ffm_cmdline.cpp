// FFM_TranscodeVideoByFile and FFM_TranscodeStop: a whole-file transcode by
// the command-line sibling "ffmpeg-0-11.dll", and its cancellation.
#include <cstring>

#include "bridge/ffm_bridge_internal.h"
#include "bridge/ffm_sibling_library.h"
#include "common/ffm_guard.h"
#include "ffm/ffm_bridge.h"

namespace ffm::bridge {
namespace {

// Everything lives in this frame: the progress record, the 16 KiB argument
// block and the media information; nothing is taken from the heap.
int32_t transcode_by_file(const char *out_path, int32_t width, int32_t height, const char *in_path,
                          int32_t rotate, FFM_TransProgressProc progress_proc, intptr_t user) {
    // Each path must fit one argument slot in the form the sibling receives;
    // a refusal comes before anything is loaded.
    char in_arg[ArgumentSlots::kSlotBytes], out_arg[ArgumentSlots::kSlotBytes];
    if (!safe_path(in_path, in_arg, sizeof in_arg) || !safe_path(out_path, out_arg, sizeof out_arg))
        return 0;

    FFM_TransProgress progress{};
    progress.reserved = 0;
    progress.user = user;
    progress.proc = progress_proc;

    SiblingLibrary lib(kCommandLineSibling);
    if (!lib.loaded()) return 0;
    const auto run = lib.entry<FFT_TransRunProc>(FFT_TRANS_RUN_NAME);
    const auto get_info = lib.entry<FFT_GetMediaInfoProc>(FFT_GET_MEDIA_INFO_NAME);
    if (!run || !get_info) return 0;

    // Cleared so that a sibling that reports success without filling a field
    // leaves zeros rather than whatever the stack held.
    FFT_MediaInfo info;
    std::memset(&info, 0, sizeof info);
    MediaFacts facts{};
    const bool have_facts = get_info(in_arg, &info) == 0;
    if (have_facts) {
        if (info.has_video == 0) return 1;  // nothing to convert
        facts = MediaFacts{info.has_video, info.has_audio, info.sample_rate, info.frame_rate};
    }

    ArgumentSlots args;
    const TranscodeRequest req{in_arg, out_arg, width,
                               height, rotate,  have_facts ? &facts : nullptr};
    if (!build_transcode_args(req, args)) return 0;  // cannot happen: paths checked above

    return map_report(run(&prvFFM_RelayProgress, &progress, args.count(), args.pointers()));
}

int32_t transcode_stop() {
    SiblingLibrary lib(kCommandLineSibling);
    if (!lib.loaded()) return 0;
    // While a transcode runs the loader hands back the instance it uses, so
    // the cancel reaches that run; this release only returns our own load.
    if (const auto cancel = lib.entry<FFT_TransCancelProc>(FFT_TRANS_CANCEL_NAME)) cancel();
    return lib.release();
}

}  // namespace
}  // namespace ffm::bridge

FFM_API int32_t FFM_CALL FFM_TranscodeVideoByFile(const char *out_path, int32_t width,
                                                  int32_t height, const char *in_path,
                                                  int32_t rotate, intptr_t /*reserved6*/,
                                                  FFM_TransProgressProc progress_proc,
                                                  intptr_t /*reserved8*/, intptr_t user) {
    return ffm::guarded<int32_t>(0, [&] {
        return ffm::bridge::transcode_by_file(out_path, width, height, in_path, rotate,
                                              progress_proc, user);
    });
}

FFM_API int32_t FFM_CALL FFM_TranscodeStop(void) {
    return ffm::guarded<int32_t>(0, [] { return ffm::bridge::transcode_stop(); });
}
