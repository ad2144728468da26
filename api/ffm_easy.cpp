// The easy object's published functions: thin shells over the engine's three
// parts (engine/ffm_object.h). Each checks its arguments, runs the engine's
// operation, and turns its Status into the function's frozen result (0 for
// success, 1 for failure) and the documented lines (engine/ffm_diag.h); no
// exception crosses the interface.
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/ffm_calls.h"
#include "common/ffm_guard.h"
#include "engine/ffm_diag.h"
#include "engine/ffm_object.h"
#include "engine/ffm_transcode.h"

namespace {

using ffm::Code;
using ffm::Status;

// Copies a caller's path like strncpy into a 512-byte field. Paths of 512 bytes
// or more are refused: the copy could not keep its terminator.
bool copy_path(char (&field)[kFFM_PathBytes], const char *value) {
    if (!value) return false;
    const size_t len = strnlen(value, kFFM_PathBytes);
    if (len >= kFFM_PathBytes) return false;
    // strncpy semantics: the rest of the field is zero-filled.
    std::memcpy(field, value, len);
    std::memset(field + len, 0, kFFM_PathBytes - len);
    return true;
}

int32_t set_option(FFM_EasyObj *obj, int32_t code, intptr_t value) {
    // Options only store their values; the pictures they describe are made
    // when first needed.
    switch (static_cast<uint32_t>(code)) {
        case FFM_OPT_INPUT_FILE: {
            const auto *path = reinterpret_cast<const char *>(value);
            // One input per object: a second open would orphan the first.
            if (obj->input.has_container() || !copy_path(obj->inputfile, path)) return 1;
            return ffm::api::open_input(obj, ffm::FilePath::from_narrow(obj->inputfile), path);
        }
        case FFM_OPT_OUT_PIXFMT:
            obj->out_pixfmt = static_cast<int32_t>(value);
            return 0;
        case FFM_OPT_OUT_SIZE:
            if (const auto *size = reinterpret_cast<const int32_t *>(value)) {
                obj->out_width = size[0];
                obj->out_height = size[1];
            }
            return 0;
        case FFM_OPT_ROTATE:
            obj->rotate = static_cast<int32_t>(value);
            return 0;
        case FFM_OPT_RESERVED4:
            return 0;
        case FFM_OPT_TRANSCODE:
            obj->transcode = static_cast<int32_t>(value);
            return 0;
        case FFM_OPT_OUTPUT_FILE:
            return copy_path(obj->outputfile, reinterpret_cast<const char *>(value)) ? 0 : 1;
        case FFM_OPT_ENCODE:
            obj->encode = static_cast<int32_t>(value);
            return 0;
        case FFM_OPT_ENC_PARAM:
            if (const auto *param = reinterpret_cast<const FFM_EncParam *>(value))
                std::memcpy(&obj->encparam, param, sizeof obj->encparam);
            return 0;
        default:  // 6, 7, above 10 and negative codes
            return 1;
    }
}

// The progress report of one picture: the callback and its value are read
// afresh every time, as the callback may replace itself.
void report_progress(FFM_EasyObj *obj) {
    const FFM_ProcessNotifyCallback cb = obj->progress_cb;
    const intptr_t user = obj->progress_user;
    if (!cb) return;
    const int64_t pos = obj->input.read_position();
    cb(obj, static_cast<int32_t>(static_cast<uint32_t>(pos)), obj->totalfilesize, user);
}

// While the loop runs, options and reads from the progress callback are refused.
struct LoopRunning {
    FFM_EasyObj *obj;
    explicit LoopRunning(FFM_EasyObj *o) : obj(o) { obj->loop_running = 1; }
    ~LoopRunning() { obj->loop_running = 0; }
    LoopRunning(const LoopRunning &) = delete;
    LoopRunning &operator=(const LoopRunning &) = delete;
};

}  // namespace

namespace ffm::api {

int32_t open_input(FFM_EasyObj *obj, const FilePath &file, const char *shown) {
    if (obj->input.has_container()) return 1;
    uint64_t size = 0;
    const Status checked = ffm::check_input_file(file, &size);
    if (!checked.ok() && checked.code() != Code::empty_file) return 1;       // silent
    obj->totalfilesize = static_cast<int32_t>(static_cast<uint32_t>(size));  // low 32 bits
    ffm::diag::input_size(obj->totalfilesize);
    if (checked.code() == Code::empty_file) {
        ffm::diag::input_empty(shown);
        return 1;
    }
    const Status opened = obj->input.open(
        file, obj->open_for_picture ? ffm::OpenFor::first_picture : ffm::OpenFor::information);
    if (opened.code() == Code::no_decoder) ffm::diag::unsupported_codec();
    return opened.ok() ? 0 : 1;
}

}  // namespace ffm::api

extern "C" FFM_EXPORTED FFM_EasyObj *FFM_CALL FFM_easyInit(void) {
    return ffm::guarded<FFM_EasyObj *>(nullptr, [] {
        void *mem = std::malloc(sizeof(FFM_EasyObj));
        if (!mem) return static_cast<FFM_EasyObj *>(nullptr);
        std::memset(mem, 0, sizeof(FFM_EasyObj));
        // Value-initialised: every setting zero, as the bytes already are.
        return new (mem) FFM_EasyObj();
    });
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyCleanup(FFM_EasyObj *obj) {
    return ffm::guarded<int32_t>(0, [obj] {
        if (!obj) return 0;
        // The decoder side first, then the encoder side, which finishes an
        // output that was opened (the trailer after what the encoder still
        // holds) whatever `encode` says now, and does nothing for one that
        // never was.
        obj->input.close();
        obj->read.close();
        // A file that could not be finished (its last pictures, its trailer,
        // its last bytes: a full disk) is a failure, with the write line.
        const Status finished = obj->output.finish();
        if (!finished.ok()) ffm::diag::print(ffm::diag::Enc::write_frame);
        obj->~FFM_EasyObj();
        std::free(obj);
        return finished.ok() ? 0 : 1;
    });
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easySetOpt(FFM_EasyObj *obj, int32_t code,
                                                        intptr_t value) {
    return ffm::guarded<int32_t>(1, [&] {
        // From the progress callback: the loop runs with the options it started with.
        if (!obj || obj->loop_running) return 1;
        return set_option(obj, code, value);
    });
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyGetInfo(FFM_EasyObj *obj, FFM_ClipInfo *info) {
    return ffm::guarded<int32_t>(1, [&] {
        if (!obj || !info || !obj->input.has_container()) return 1;
        obj->input.fill_info(info);
        return 0;
    });
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyReadVideoFrame(FFM_EasyObj *obj, uint8_t **data,
                                                                int32_t *width, int32_t *height,
                                                                int32_t *pixfmt) {
    return ffm::guarded<int32_t>(1, [&] {
        if (!obj || !data || !width || !height || !pixfmt) return 1;
        // From the progress callback: the loop holds the picture being read.
        if (obj->loop_running) return 1;
        obj->input.start_call();
        ffm::Picture picture;
        if (!ffm::read_picture(obj->input, obj->read, obj->read_settings(), &picture).ok())
            return 1;
        *data = picture.frame->data[0];
        *width = picture.width;
        *height = picture.height;
        *pixfmt = picture.pixfmt;
        return 0;
    });
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyTransCode(FFM_EasyObj *obj) {
    return ffm::guarded<int32_t>(1, [obj] {
        if (!obj) return 1;
        if (!obj->encode) return 0;
        // One output per object; a failed open has left its remains for the release.
        if (obj->output.was_opened()) return 1;
        // The clock is the record's; the pixels keep the input's shape.
        ffm::OutputOptions options;
        const ffm::OutputSettings read = obj->read_settings();
        options.sample_aspect =
            ffm::picture_aspect(obj->input.container(), obj->input.video_stream(),
                                ffm::ReadPath::turns(read) ? read.rotate : FFM_ROTATE_NONE,
                                obj->encparam.width, obj->encparam.height);
        const Status opened =
            obj->output.open(ffm::FilePath::from_narrow(obj->outputfile), obj->encparam, options);
        if (!opened.ok()) {
            ffm::diag::output_failure(opened.code(), obj->outputfile);
            return 1;
        }
        if (!obj->transcode) return 0;
        const LoopRunning running(obj);
        const ffm::LoopResult r =
            ffm::run_transcode(obj->input, obj->read, read, obj->output, [obj] {
                report_progress(obj);
                return true;
            });
        // Each lost picture has its line, and the result tells that some were.
        for (int64_t i = 0; i < r.lost; ++i)
            ffm::diag::output_failure(Code::write_failed, obj->outputfile);
        return r.lost ? 1 : 0;
    });
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_easyWriteVideoFrame(FFM_EasyObj *obj,
                                                                 const uint8_t *bytes,
                                                                 int32_t count) {
    return ffm::guarded<int32_t>(1, [&] {
        if (!obj || !bytes || count < 0) return 1;
        const Status s = obj->output.write(bytes, static_cast<uint32_t>(count));
        if (s.code() == Code::write_failed) ffm::diag::output_failure(s.code(), obj->outputfile);
        return s.ok() ? 0 : 1;
    });
}

extern "C" FFM_EXPORTED int32_t FFM_CALL FFM_ProcessNotify(FFM_EasyObj *obj,
                                                           FFM_ProcessNotifyCallback cb,
                                                           intptr_t user) {
    if (obj) {
        obj->progress_cb = cb;
        obj->progress_user = user;
    }
    return 0;
}
