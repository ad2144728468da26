#include "engine/ffm_pixfmt.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace ffm {
namespace {

// Index = interface number. Each entry is the name to look up in the FFmpeg we
// run on; null where no usable counterpart exists (hardware surfaces).
// The numbering follows libavutil 50.15 (FFmpeg 0.6.x).
constexpr const char *kNames[kPixfmtInterfaceCount] = {
    "yuv420p",     "yuyv422",     "rgb24",       "bgr24",       "yuv422p",      // 0-4
    "yuv444p",     "yuv410p",     "yuv411p",     "gray",        "monow",        // 5-9
    "monob",       "pal8",        "yuvj420p",    "yuvj422p",    "yuvj444p",     // 10-14
    nullptr,       nullptr,       "uyvy422",     "uyyvyy411",   "bgr8",         // 15-19
    "bgr4",        "bgr4_byte",   "rgb8",        "rgb4",        "rgb4_byte",    // 20-24
    "nv12",        "nv21",        "argb",        "rgba",        "abgr",         // 25-29
    "bgra",        "gray16be",    "gray16le",    "yuv440p",     "yuvj440p",     // 30-34
    "yuva420p",    nullptr,       nullptr,       nullptr,       nullptr,        // 35-39
    nullptr,       "rgb48be",     "rgb48le",     "rgb565be",    "rgb565le",     // 40-44
    "rgb555be",    "rgb555le",    "bgr565be",    "bgr565le",    "bgr555be",     // 45-49
    "bgr555le",    nullptr,       nullptr,       nullptr,       "yuv420p16le",  // 50-54
    "yuv420p16be", "yuv422p16le", "yuv422p16be", "yuv444p16le", "yuv444p16be",  // 55-59
    nullptr,       nullptr,       "rgb444be",    "rgb444le",    "bgr444be",     // 60-64
    "bgr444le",    "ya8",                                                       // 65-66
};

struct Table {
    AVPixelFormat to_new[kPixfmtInterfaceCount];
    Table() {
        // A null name must not reach av_get_pix_fmt, which compares strings. A name that libavutil
        // doesn't know also gives AV_PIX_FMT_NONE.
        for (int32_t i = 0; i < kPixfmtInterfaceCount; ++i)
            to_new[i] = kNames[i] ? av_get_pix_fmt(kNames[i]) : AV_PIX_FMT_NONE;
    }
};

const Table &table() {
    // The first call builds it; global_init forces that early by asking for number 0.
    static const Table t;  // built once, thread-safe
    return t;
}

}  // namespace

void pixfmt_table_init() { (void)table(); }

AVPixelFormat pixfmt_from_interface(int32_t number) {
    // Checked before indexing: 66 gives ya8, while -1 and 67 give AV_PIX_FMT_NONE.
    if (number < 0 || number >= kPixfmtInterfaceCount) return AV_PIX_FMT_NONE;
    return table().to_new[number];
}

int32_t pixfmt_to_interface(AVPixelFormat fmt) {
    // Empty slots hold AV_PIX_FMT_NONE too, so without this test the search would stop at one and
    // return 15 at the latest.
    if (fmt == AV_PIX_FMT_NONE) return -1;
    const Table &t = table();
    for (int32_t i = 0; i < kPixfmtInterfaceCount; ++i)
        if (t.to_new[i] == fmt) return i;
    return -1;
}

// Reads the names directly, so a number can have a name even when its lookup failed. Gaps such as
// 15 give null; the string is static and must not be freed.
const char *pixfmt_interface_name(int32_t number) {
    if (number < 0 || number >= kPixfmtInterfaceCount) return nullptr;
    return kNames[number];
}

}  // namespace ffm
