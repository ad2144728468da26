// Clip objects: descriptor slots 2 (create), 3 (destroy), 4 (open) and
// 7 (render). An object keeps only the path of its last successful open and
// the information block; every render opens and decodes the file afresh.
#include <cstring>
#include <memory>

#include "api/ffm_calls.h"
#include "common/ffm_guard.h"
#include "common/ffm_text.h"
#include "ffm/ffm_easy.h"
#include "ffm/qmw_plugin.h"
#include "platform/ffm_platform.h"
#include "plugin/qmw_internal.h"
#include "ztraster/ztraster.h"

namespace ffm::plugin {
namespace {

struct EasyCleanup {
    void operator()(FFM_EasyObj *o) const { FFM_easyCleanup(o); }
};
using EasyPtr = std::unique_ptr<FFM_EasyObj, EasyCleanup>;

// The host's raster library for one render, given back when it goes out of
// scope. It is loaded by its full path, from the folder of this library or
// else the application's (a host keeps it in one of the two), never through
// the system's search for a bare name, which reaches the current directory.
class RasterLibrary {
  public:
    RasterLibrary() : lib_(plat::load_host_library(u"" ZT_LIBRARY_FILE_NAME)) {}
    ~RasterLibrary() {
        if (lib_) plat::free_library(lib_);
    }
    RasterLibrary(const RasterLibrary &) = delete;
    RasterLibrary &operator=(const RasterLibrary &) = delete;

    // ZT_BitBlt, or null when the library or its entry point is missing.
    ZT_BitBltProc blit() const {
        return reinterpret_cast<ZT_BitBltProc>(plat::resolve(lib_, ZT_BITBLT_NAME));
    }

  private:
    plat::Library lib_;
};

// A new[]-allocated copy of `text` with its terminator.
std::unique_ptr<char16_t[]> copy_text(const char16_t *text) {
    const size_t units = utf16_length(text) + 1;
    std::unique_ptr<char16_t[]> copy(new char16_t[units]);
    std::memcpy(copy.get(), text, units * sizeof(char16_t));
    return copy;
}

// The path of the last successful open, or null when there is none (also for
// an object whose cell is missing).
const char16_t *opened_path(const QMWDeCoderObj *object) {
    if (!object || !object->path_cell) return nullptr;
    return *object->path_cell;
}

// Writes what an open publishes; the other words keep what they hold.
void publish(QMWDeCoderMediaInfo &info, const FFM_ClipInfo &clip) {
    info.word_4 = 256;
    info.size = static_cast<int32_t>(sizeof(QMWDeCoderMediaInfo));
    info.word_12 = 256;
    info.word_8 = 64;
    info.word_16 = 0;
    info.width = clip.video_width;
    info.height = clip.video_height;
}

QMWDeCoderObj *create_object() {
    // Everything is built first and handed to the object only when all
    // allocations succeeded, so a failure leaks nothing.
    std::unique_ptr<char16_t *> cell(new char16_t *(nullptr));
    std::unique_ptr<QMWDeCoderMediaInfo> info(new QMWDeCoderMediaInfo());  // zero-filled
    std::unique_ptr<QMWDeCoderObj> object(new QMWDeCoderObj);  // the host's words stay as allocated
    object->header = kHeaderWord;
    object->type = kObjectType;
    object->info = info.release();
    object->path_cell = cell.release();
    return object.release();
}

int32_t destroy_object(QMWDeCoderObj *object) {
    if (!object) return 1;
    if (object->path_cell) delete[] * object->path_cell;
    delete object->path_cell;
    delete object->info;
    delete object;
    return 0;
}

int32_t open_clip(QMWDeCoderObj *object, const char16_t *path) {
    // An object without its cell or block (not one of ours, or damaged by the
    // host) cannot take a file: refuse rather than write through null.
    if (!object || !path || !object->path_cell || !object->info) return 1;
    // The host's UTF-16 name goes to the file as it is: narrowed to a code
    // page, a name with characters outside it would name no file (or another).
    FFM_ClipInfo clip{};
    if (api::detect_clip_info(FilePath::from_utf16(path), &clip) == 0) return 1;

    // The copy is made before the old path goes, so that running out of
    // memory leaves the object on its previous file.
    std::unique_ptr<char16_t[]> copy = copy_text(path);
    delete[] * object->path_cell;
    *object->path_cell = copy.release();
    publish(*object->info, clip);
    return 0;
}

// The host's destination picture, as the render slot receives it; the values
// reach ZT_BitBlt unchanged.
struct HostPicture {
    intptr_t dst, dst_x, dst_y, dst_width, dst_height, dst_stride, dst_bytes_per_pixel;
};

int32_t render_frame(const QMWDeCoderObj *object, const HostPicture &host) {
    const char16_t *path = opened_path(object);
    if (!path) return 1;
    // Without the raster library nothing can be drawn, and nothing is decoded.
    const RasterLibrary raster;
    const ZT_BitBltProc blit = raster.blit();
    if (!blit) return 0;

    // A private easy object per render: the grab needs a fresh one, and its
    // release frees the picture.
    const EasyPtr easy(FFM_easyInit());
    if (!easy) return 0;
    uint8_t *pixels = nullptr;
    int32_t width = 0, height = 0;
    if (api::grab_first_frame(easy.get(), FilePath::from_utf16(path), &pixels, -1, -1, &width,
                              &height, FFM_ROTATE_NONE) == 0)
        return 0;  // the file no longer decodes: nothing to draw

    // The whole picture (origin 0,0, rows packed at width * 4, top-down) into
    // the host's picture; the blit's result is of no use here.
    (void)blit(host.dst, host.dst_x, host.dst_y, host.dst_width, host.dst_height, host.dst_stride,
               host.dst_bytes_per_pixel, pixels, 0, 0, width, height, width, height, 1, 0);
    return 0;
}

}  // namespace

// Running out of memory is not reported by these slots beyond what their
// results already say: create gives null, open fails and changes nothing,
// render draws nothing.

QMWDeCoderObj *FFM_CALL CreateObject() {
    return guarded<QMWDeCoderObj *>(nullptr, [] { return create_object(); });
}

int32_t FFM_CALL DestroyObject(QMWDeCoderObj *object) {
    return guarded<int32_t>(1, [&] { return destroy_object(object); });
}

int32_t FFM_CALL OpenClip(QMWDeCoderObj *object, const char16_t *path) {
    return guarded<int32_t>(1, [&] { return open_clip(object, path); });
}

int32_t FFM_CALL RenderFrame(QMWDeCoderObj *object, intptr_t dst_x, intptr_t dst_y,
                             intptr_t dst_width, intptr_t dst_height, intptr_t dst_stride,
                             intptr_t dst_bytes_per_pixel, intptr_t /*reserved8*/,
                             intptr_t /*reserved9*/, intptr_t dst) {
    const HostPicture host{
        dst, dst_x, dst_y, dst_width, dst_height, dst_stride, dst_bytes_per_pixel};
    return guarded<int32_t>(0, [&] { return render_frame(object, host); });
}

}  // namespace ffm::plugin
