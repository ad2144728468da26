// The test side of a host: ffmpeg.so loaded with the platform's loader and
// driven only through its published entry points, taken by name.
#ifndef FFM_TESTS_PLUGIN_HOST_H
#define FFM_TESTS_PLUGIN_HOST_H

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ffm/ffm_easy.h"
#include "ffm/qmw_plugin.h"

namespace host {

// Entry points of the loaded plug-in library.
struct Plugin {
    QMWDeCoderGUID *(*get_object_type)(QMWDeCoderGUID *);
    QMWDeCoderDesc *(*plugin_init)();
    void (*plugin_release)();
    // The published one-call functions, to compare the plug-in's drawing with.
    int32_t (*global_deinit)();
    FFM_EasyObj *(*create)();
    int32_t (*release)(FFM_EasyObj *);
    int32_t (*get_buffer)(FFM_EasyObj *, const char *, uint8_t **, int32_t, int32_t, int32_t *,
                          int32_t *, int32_t);
};

// Loads ffmpeg.so once per process (throws std::runtime_error when it or an
// entry point is missing). The library stays loaded until the process ends.
const Plugin &plugin();

// The plug-in library's file and handle.
const char *plugin_file();
void *plugin_handle();

// UTF-8 to UTF-16, written here independently of the library's conversion.
std::u16string utf16(const std::string &utf8);

// A BGRA picture, rows top-down and packed at width * 4 bytes.
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bgra;
};

// The one-call grab of `path` at the stream's own size, unrotated; nothing
// when it fails.
std::optional<Picture> grab(const std::string &path);

// Test clips in several containers, made with the ffmpeg command-line tool.
struct Clip {
    const char *file;  // UTF-8 file name in the fixture directory
    const char *ffmpeg_args;
    int32_t width;
    int32_t height;
};
const std::vector<Clip> &clips();
// A clip whose file name is not ASCII (also in clips()).
const Clip &non_ascii_clip();
// Makes the clip's file when needed; returns its path.
std::string make(const Clip &clip);
// An audio-only file, an empty file and a text file: none can be opened.
std::string make_audio_only();
std::string make_empty();
std::string make_text();

// Reads a field of a host-visible record at a byte offset.
template <typename T>
T read_at(const void *record, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t *>(record) + offset, sizeof value);
    return value;
}

// Byte offsets as a host of this build's pointer size sees the records: the
// 32-bit offsets of the interface, or their naturally aligned 64-bit
// counterparts. Written out here rather than taken from the header.
namespace offsets {
constexpr size_t kPtr = sizeof(void *);
constexpr bool k32 = kPtr == 4;
constexpr size_t kDescGuid = 4;
constexpr size_t kDescName = k32 ? 20 : 24;
constexpr size_t kDescDescription = k32 ? 24 : 32;
constexpr size_t desc_slot(int n) { return (k32 ? 28 : 40) + kPtr * static_cast<size_t>(n); }
constexpr size_t kDescZeroWords[] = {k32 ? 92u : 168u, k32 ? 96u : 172u, k32 ? 100u : 176u,
                                     k32 ? 108u : 184u, k32 ? 124u : 200u};
constexpr size_t kObjGuid = 4;
constexpr size_t kObjWord20 = 20;
constexpr size_t kObjInfo = 24;
constexpr size_t kObjWord28 = k32 ? 28 : 32;
constexpr size_t kObjPathCell = k32 ? 32 : 40;
}  // namespace offsets

// The object type GUID's 16 bytes as they lie in memory.
extern const uint8_t kObjectTypeBytes[16];

}  // namespace host

#endif
