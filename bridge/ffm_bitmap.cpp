// The temporary still picture of the image transcode: a Windows bitmap
// writer, and the application directory it is written into.
#include <algorithm>
#include <limits>

#include "bridge/ffm_bridge_internal.h"
#include "platform/ffm_platform.h"

namespace ffm::bridge {
namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;

void put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

}  // namespace

bool bitmap_geometry(int32_t width, int32_t height, int32_t bit_count, BitmapGeometry *out) {
    const int64_t bits = bit_count & 0xFFFF;
    if (!out || width < 1 || height < 1 || bits < 1) return false;
    // Rows are filled out to whole 32-bit words.
    const int64_t stride = (bits * width + 31) / 32 * 4;
    const int64_t image = stride * height;
    if (image + static_cast<int64_t>(kBitmapHeaderBytes) > std::numeric_limits<int32_t>::max())
        return false;
    out->row_stride = static_cast<int32_t>(stride);
    out->image_size = static_cast<int32_t>(image);
    return true;
}

void bitmap_headers(int32_t width, int32_t height, int32_t bit_count, const BitmapGeometry &g,
                    uint8_t out[kBitmapHeaderBytes]) {
    std::fill(out, out + kBitmapHeaderBytes, uint8_t{0});
    // BITMAPFILEHEADER
    put16(out + 0, 0x4D42);  // "BM"
    put32(out + 2, static_cast<uint32_t>(kBitmapHeaderBytes + g.image_size));
    put32(out + 10, kBitmapHeaderBytes);  // pixels follow the headers: no colour table
    // BITMAPINFOHEADER; the reserved words, compression (none), resolution
    // and colour counts stay 0.
    uint8_t *info = out + kFileHeaderBytes;
    put32(info + 0, kInfoHeaderBytes);
    put32(info + 4, static_cast<uint32_t>(width));
    put32(info + 8, static_cast<uint32_t>(height));  // positive: bottom-up rows
    put16(info + 12, 1);
    put16(info + 14, static_cast<uint32_t>(bit_count) & 0xFFFF);
    put32(info + 20, static_cast<uint32_t>(g.image_size));
}

}  // namespace ffm::bridge

bool prvFFM_WriteBitmap(const char16_t *path, int32_t width, int32_t height, int32_t bit_count,
                        const uint8_t *pixels) {
    using namespace ffm::bridge;
    BitmapGeometry g;
    if (!path || !pixels || !bitmap_geometry(width, height, bit_count, &g)) return false;
    uint8_t headers[kBitmapHeaderBytes];
    bitmap_headers(width, height, bit_count, g, headers);

    const ffm::plat::Bytes pieces[] = {{headers, sizeof headers},
                                       {pixels, static_cast<size_t>(g.image_size)}};
    return ffm::plat::write_file(path, pieces, 2);
}

char16_t *prvFFM_GetAppDir(char16_t *dir) {
    if (!dir) return nullptr;
    // The host application's directory, not this library's: the temporary
    // bitmap belongs beside the program that uses it.
    return ffm::plat::app_directory(dir, kFFM_TempPathUnits) ? dir : nullptr;
}
