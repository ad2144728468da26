/*
 * Gives the plug-in tests their common ground: the loaded library with its entry points, small
 * generated clips, and pictures grabbed through the library's own calls. The library is loaded on
 * first use and its handle shared from then on; plugin() looks its entry points up through that
 * handle, and grab() calls through them. Failing to load or to find an entry point throws.
 */
#include "tests/plugin/host.h"

#include <dlfcn.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/utf16.h"

#ifndef FFM_PLUGIN_FILE
#  error "FFM_PLUGIN_FILE must name the plug-in library"
#endif

namespace host {
namespace {

// F is deduced from the field passed as out, so each address gets that field's function type.
// dlsym does not check that it matches the real function.
template <typename F>
void take(void *lib, const char *name, F &out) {
    void *sym = ::dlsym(lib, name);
    if (!sym) throw std::runtime_error(std::string("no entry point ") + name);
    out = reinterpret_cast<F>(sym);
}

// Ends in "size=" because make() appends the clip's size directly.
const char kVideo[] = "-f lavfi -i testsrc2=rate=10:duration=0.3:size=";

}  // namespace

const uint8_t kObjectTypeBytes[16] = {0x0B, 0x3B, 0xE4, 0xA1, 0x03, 0x11, 0x21, 0x47,
                                      0xB0, 0x6D, 0x09, 0x9A, 0xF2, 0x88, 0x27, 0xA0};

const char *plugin_file() { return FFM_PLUGIN_FILE; }

void *plugin_handle() {
    // Loaded once and never closed, so addresses taken from it stay valid. If the load throws, the
    // static stays uninitialised and the next call tries again. RTLD_LOCAL keeps the plug-in's
    // symbols from resolving those of libraries loaded later.
    static void *const lib = [] {
        void *l = ::dlopen(FFM_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
        if (!l) throw std::runtime_error(std::string("cannot load the plug-in: ") + ::dlerror());
        return l;
    }();
    return lib;
}

const Plugin &plugin() {
    static const Plugin p = [] {
        void *lib = plugin_handle();
        Plugin q{};
        take(lib, "QMWDeCoder_GetObjectType", q.get_object_type);
        take(lib, "QMWDeCoder_PluginInit", q.plugin_init);
        take(lib, "QMWDeCoder_PluginRelease", q.plugin_release);
        take(lib, "FFM_GlobalDeInit", q.global_deinit);
        take(lib, "FFM_Create", q.create);
        take(lib, "FFM_Release", q.release);
        take(lib, "FFM_GetBufferFromFile", q.get_buffer);
        return q;
    }();
    return p;
}

std::u16string utf16(const std::string &utf8) {
    char16_t *w = ffm_test_utf16(utf8.c_str());
    if (!w) throw std::bad_alloc();
    const std::u16string out(w);
    std::free(w);
    return out;
}

std::optional<Picture> grab(const std::string &path) {
    const Plugin &p = plugin();
    FFM_EasyObj *obj = p.create();
    if (!obj) return std::nullopt;
    uint8_t *pixels = nullptr;
    Picture pic;
    std::optional<Picture> result;
    if (p.get_buffer(obj, path.c_str(), &pixels, -1, -1, &pic.width, &pic.height, 0) == 1) {
        // Copied before the release below, which ends the life of pixels. A 160x120 picture takes
        // 160 * 120 * 4 = 76800 bytes.
        pic.bgra.assign(pixels, pixels + static_cast<size_t>(pic.width) * pic.height * 4);
        result = std::move(pic);
    }
    p.release(obj);  // frees the pixels
    return result;
}

const std::vector<Clip> &clips() {
    // The non-ASCII name must stay last, since non_ascii_clip() takes the back of the list. Its
    // final character lies beyond the 16-bit range and needs a surrogate pair in UTF-16.
    static const std::vector<Clip> c = {
        {"plugin_h264.mp4", "-c:v libx264 -preset ultrafast -pix_fmt yuv420p", 160, 120},
        {"plugin_mpeg4.avi", "-c:v mpeg4", 176, 144},
        {"plugin_vp9.mkv", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8", 128, 96},
        {"plugin_mpeg2.mpg", "-c:v mpeg2video -f mpeg", 192, 108},
        {"plugin-\xC3\x84\xC3\x96\xC3\xBC-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x8E\xAC.mp4",
         "-c:v libx264 -preset ultrafast -pix_fmt yuv420p", 96, 64},
    };
    return c;
}

const Clip &non_ascii_clip() { return clips().back(); }

// For the first clip the arguments become "... duration=0.3:size=160x120 -c:v libx264 ...".
std::string make(const Clip &clip) {
    return media::make(clip.file, std::string(kVideo) + std::to_string(clip.width) + "x" +
                                      std::to_string(clip.height) + " " + clip.ffmpeg_args);
}

std::string make_audio_only() {
    return media::make("plugin_audio_only.m4a",
                       "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.3 -c:a aac");
}

std::string make_empty() { return files::fixture("plugin_empty.mp4", ""); }

std::string make_text() { return files::fixture("plugin_text.avi", "this is not a video file\n"); }

}  // namespace host
