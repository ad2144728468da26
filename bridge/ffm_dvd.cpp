// FFM_TranscodeDVDModeVideoByFile and FFM_TranscodeVideoFromImage: "pal-dvd"
// transcodes by the parameter-record sibling "ffmpeg-0.dll".
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bridge/ffm_bridge_internal.h"
#include "bridge/ffm_sibling_library.h"
#include "common/ffm_guard.h"
#include "common/ffm_text.h"
#include "ffm/ffm_bridge.h"
#include "platform/ffm_platform.h"

namespace ffm::bridge {
namespace {

constexpr char kTarget[] = "pal-dvd";
constexpr char16_t kTempBitmapName[] = u"transtemp.bmp";
constexpr int32_t kStillBitCount = 24;

// What both exports hand to the sibling besides the paths.
struct RecordCall {
    int32_t value;
    int32_t mode;
    int32_t image_value;
    intptr_t frame_proc_arg;
    FFM_TransProgressProc progress_proc;
    void *frame_proc;
    intptr_t user;
};

// The sibling's three entry points, all required.
struct RecordSibling {
    FFM_SetFrameProcCallbackProc set_frame_proc;
    FFM_SetProgressCallback2Proc set_progress;
    FFM_TranscodeProc transcode;

    explicit RecordSibling(const SiblingLibrary &lib)
        : set_frame_proc(lib.entry<FFM_SetFrameProcCallbackProc>(FFM_SET_FRAME_PROC_CALLBACK_NAME)),
          set_progress(lib.entry<FFM_SetProgressCallback2Proc>(FFM_SET_PROGRESS_CALLBACK2_NAME)),
          transcode(lib.entry<FFM_TranscodeProc>(FFM_TRANSCODE_NAME)) {}

    bool complete() const { return set_frame_proc && set_progress && transcode; }
};

// The sibling keeps what is registered with it until the next registration,
// and the loader hands every caller the one instance it has loaded: two calls
// whose registrations and transcodes interleave would have one caller's
// transcode report through the other's progress record, which may be gone
// with its caller's frame. So each call holds the process's turn from its
// registrations to the end of its transcode, and a second call waits for it
// as a blocking call waits. A call made from inside a running one, on its
// thread (from its progress callback), would wait for itself: it is refused.
class RecordSiblingTurn {
  public:
    RecordSiblingTurn() : held_(plat::acquire(plat::ProcessLock::record_sibling)) {}
    ~RecordSiblingTurn() {
        if (held_) plat::release(plat::ProcessLock::record_sibling);
    }
    RecordSiblingTurn(const RecordSiblingTurn &) = delete;
    RecordSiblingTurn &operator=(const RecordSiblingTurn &) = delete;

    bool held() const { return held_; }

  private:
    bool held_;
};

FFM_TransParam make_param(const RecordCall &c) {
    FFM_TransParam p;
    std::memset(&p, 0, sizeof p);
    p.value = c.value;
    p.mode = c.mode;
    p.image_value = c.image_value;
    std::memcpy(p.target, kTarget, sizeof kTarget);
    return p;
}

// Takes the turn, loads the sibling, registers the callbacks, runs
// `before_transcode` (which may veto the transcode by returning false),
// transcodes, maps the report and releases the sibling. The progress record
// and the parameter record live in this frame, so they outlast the one
// blocking transcode call that may use them.
template <typename BeforeTranscode>
int32_t run_record_sibling(const RecordCall &c, const char *in_path, const char *out_path,
                           BeforeTranscode &&before_transcode) {
    const RecordSiblingTurn turn;
    if (!turn.held()) return 0;  // called from inside a running call

    FFM_TransProgress progress{};
    progress.reserved = 0;
    progress.user = c.user;
    progress.proc = c.progress_proc;

    SiblingLibrary lib(kRecordSibling);
    if (!lib.loaded()) return 0;
    const RecordSibling sib(lib);
    if (!sib.complete()) return 0;  // nothing registered

    FFM_TransParam param = make_param(c);
    sib.set_frame_proc(0, c.frame_proc, c.user, c.frame_proc_arg);
    sib.set_progress(0, &prvFFM_RelayProgress, &progress);
    if (!before_transcode()) return 0;
    return map_report(sib.transcode(0, in_path, out_path, &param, 0));
}

int32_t transcode_dvd(const char *out_path, const char *in_path, const RecordCall &c) {
    std::string in_arg, out_arg;
    if (!safe_path(in_path, &in_arg) || !safe_path(out_path, &out_arg)) return 0;
    return run_record_sibling(c, in_arg.c_str(), out_arg.c_str(), [] { return true; });
}

// The temporary bitmap's path in the application's directory, or false when
// there is no directory or the name does not fit the 260 units.
bool temp_bitmap_path(char16_t (&path)[kFFM_TempPathUnits]) {
    if (!prvFFM_GetAppDir(path)) return false;
    const size_t dir_units = utf16_length(path);
    const size_t name_units = sizeof kTempBitmapName / sizeof kTempBitmapName[0];  // with NUL
    if (dir_units + name_units > kFFM_TempPathUnits) return false;
    std::memcpy(path + dir_units, kTempBitmapName, sizeof kTempBitmapName);
    return true;
}

int32_t transcode_image(const char *out_path, int32_t width, int32_t height, const RecordCall &c) {
    // Every refusal comes before the sibling is loaded and before anything
    // is written.
    std::string out_arg;
    if (!safe_path(out_path, &out_arg)) return 0;
    BitmapGeometry geometry;
    if (!bitmap_geometry(width, height, kStillBitCount, &geometry)) return 0;
    char16_t temp_path[kFFM_TempPathUnits];
    if (!temp_bitmap_path(temp_path)) return 0;
    const std::unique_ptr<char[]> temp_narrow = to_narrow(temp_path);
    std::string in_arg;
    if (!temp_narrow || !safe_path(temp_narrow.get(), &in_arg)) return 0;

    // The picture is written after the registrations, right before the
    // transcode, in the call's turn: two still-image calls never write over
    // each other's bitmap. A bitmap that could not be written completely
    // would leave the sibling a missing, truncated or stale picture: no
    // transcode then.
    return run_record_sibling(c, in_arg.c_str(), out_arg.c_str(), [&] {
        const std::vector<uint8_t> black(static_cast<size_t>(geometry.image_size), 0);
        return prvFFM_WriteBitmap(temp_path, width, height, kStillBitCount, black.data());
    });
}

}  // namespace
}  // namespace ffm::bridge

FFM_API int32_t FFM_CALL FFM_TranscodeDVDModeVideoByFile(const char *out_path, const char *in_path,
                                                         int32_t value, intptr_t frame_proc_arg,
                                                         FFM_TransProgressProc progress_proc,
                                                         void *frame_proc, intptr_t user) {
    return ffm::guarded<int32_t>(0, [&] {
        const ffm::bridge::RecordCall c{value,         FFM_TRANS_MODE_VIDEO, 0,   frame_proc_arg,
                                        progress_proc, frame_proc,           user};
        return ffm::bridge::transcode_dvd(out_path, in_path, c);
    });
}

FFM_API int32_t FFM_CALL FFM_TranscodeVideoFromImage(const char *out_path, int32_t width,
                                                     int32_t height, int32_t value,
                                                     int32_t image_value, intptr_t frame_proc_arg,
                                                     FFM_TransProgressProc progress_proc,
                                                     void *frame_proc, intptr_t user) {
    return ffm::guarded<int32_t>(0, [&] {
        const ffm::bridge::RecordCall c{
            value,         FFM_TRANS_MODE_IMAGE, image_value, frame_proc_arg,
            progress_proc, frame_proc,           user};
        return ffm::bridge::transcode_image(out_path, width, height, c);
    });
}
