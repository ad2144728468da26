#include "tests/plugin/host.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include <stdexcept>

#include "tests/support/media.h"

#ifndef FFM_PLUGIN_FILE
#  error "FFM_PLUGIN_FILE must name the plug-in library"
#endif

namespace host {
namespace {

template <typename F>
void take(void *lib, const char *name, F &out) {
    void *sym = ::dlsym(lib, name);
    if (!sym) throw std::runtime_error(std::string("no entry point ") + name);
    out = reinterpret_cast<F>(sym);
}

// Writes a small fixture under a temporary name and renames it, so that
// test processes running at the same time never see it half written.
std::string write_fixture(const std::string &name, const std::string &bytes) {
    const std::string path = media::dir() + "/" + name;
    const std::string tmp = path + ".tmp" + std::to_string(::getpid());
    media::write_file(tmp, bytes);
    if (::rename(tmp.c_str(), path.c_str()) != 0) throw std::runtime_error("rename " + tmp);
    return path;
}

const char kVideo[] = "-f lavfi -i testsrc2=rate=10:duration=0.3:size=";

}  // namespace

const uint8_t kObjectTypeBytes[16] = {0x0B, 0x3B, 0xE4, 0xA1, 0x03, 0x11, 0x21, 0x47,
                                      0xB0, 0x6D, 0x09, 0x9A, 0xF2, 0x88, 0x27, 0xA0};

const char *plugin_file() { return FFM_PLUGIN_FILE; }

void *plugin_handle() {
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
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (utf8.at(i + k) & 0x3F);
        i += extra + 1;
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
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
        pic.bgra.assign(pixels, pixels + static_cast<size_t>(pic.width) * pic.height * 4);
        result = std::move(pic);
    }
    p.release(obj);  // frees the pixels
    return result;
}

const std::vector<Clip> &clips() {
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

std::string make(const Clip &clip) {
    return media::make(clip.file, std::string(kVideo) + std::to_string(clip.width) + "x" +
                                      std::to_string(clip.height) + " " + clip.ffmpeg_args);
}

std::string make_audio_only() {
    return media::make("plugin_audio_only.m4a",
                       "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.3 -c:a aac");
}

std::string make_empty() { return write_fixture("plugin_empty.mp4", ""); }

std::string make_text() { return write_fixture("plugin_text.avi", "this is not a video file\n"); }

}  // namespace host
