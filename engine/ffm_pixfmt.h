// Translation between the interface's pixel-format numbers (those of the
// FFmpeg generation the interface was made with) and the AVPixelFormat of the
// FFmpeg we build with. Never cast one to the other: they differ from 17 up.
#ifndef FFM_PIXFMT_H
#define FFM_PIXFMT_H

#include <cstdint>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace ffm {

// Interface number -> AVPixelFormat; AV_PIX_FMT_NONE for numbers without a
// counterpart (hardware formats, out of range).
AVPixelFormat pixfmt_from_interface(int32_t number);

// AVPixelFormat -> interface number; -1 when the format has none.
int32_t pixfmt_to_interface(AVPixelFormat fmt);

// The table's old short name for an interface number, or null.
const char *pixfmt_interface_name(int32_t number);

constexpr int32_t kPixfmtInterfaceCount = 67;  // numbers 0..66

// Builds the translation table now rather than on first use (FFM_GlobalInit).
void pixfmt_table_init();

}  // namespace ffm

#endif
