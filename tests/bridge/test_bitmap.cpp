// The temporary bitmap's writer and the application directory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bridge/ffm_bridge_internal.h"
#include "common/ffm_text.h"
#include "tests/bridge/bridge_test_util.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

namespace {

using bridge_test::BitmapShape;
using bridge_test::le16;
using bridge_test::le32;
using Bytes = std::vector<uint8_t>;

bool write_bitmap(const std::string &path, int32_t w, int32_t h, int32_t bits,
                  const Bytes &pixels) {
    auto wide = ffm::to_utf16(path.c_str());
    return prvFFM_WriteBitmap(wide.get(), w, h, bits, pixels.data());
}

TEST(BitmapGeometry, StrideAndImageSize) {
    for (const BitmapShape &s : bridge_test::bitmap_shapes()) {
        ffm::bridge::BitmapGeometry g{};
        ASSERT_TRUE(ffm::bridge::bitmap_geometry(s.width, s.height, 24, &g)) << s.width;
        EXPECT_EQ(g.row_stride, s.stride) << s.width;
        EXPECT_EQ(g.image_size, s.image_size) << s.width;
    }
    // Only the low 16 bits of the bit count count.
    ffm::bridge::BitmapGeometry g{};
    ASSERT_TRUE(ffm::bridge::bitmap_geometry(3, 1, 0x50018, &g));
    EXPECT_EQ(g.row_stride, 12);
}

TEST(BitmapGeometry, RefusesEmptyNegativeAndOversizedPictures) {
    const struct {
        int32_t w, h;
    } bad[] = {{0, 1}, {1, 0}, {-1, 5}, {5, -1}, {40000, 40000}, {INT32_MAX, 1}};
    for (const auto &b : bad) {
        ffm::bridge::BitmapGeometry g{};
        EXPECT_FALSE(ffm::bridge::bitmap_geometry(b.w, b.h, 24, &g)) << b.w << "x" << b.h;
    }
    // The largest picture whose file still fits in 31 bits, and one row more.
    ffm::bridge::BitmapGeometry g{};
    const int32_t stride = 4096 * 3;
    const int32_t rows = (INT32_MAX - 54) / stride;
    EXPECT_TRUE(ffm::bridge::bitmap_geometry(4096, rows, 24, &g));
    EXPECT_FALSE(ffm::bridge::bitmap_geometry(4096, rows + 1, 24, &g));
}

TEST(WriteBitmap, OnePixelFileByteForByte) {
    const std::string path = files::scratch_dir("bitmap_1x1") + "/one.bmp";
    ASSERT_TRUE(write_bitmap(path, 1, 1, 24, Bytes(4, 0)));
    const Bytes expected = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                            40,  0,   0,  0, 1, 0, 0, 0, 1, 0, 0,  0, 1, 0,
                            24,  0,                       // size, width, height, planes, bits
                            0,   0,   0,  0, 4, 0, 0, 0,  // compression, image size
                            0,   0,   0,  0, 0, 0, 0, 0,  // pixels per metre x, y
                            0,   0,   0,  0, 0, 0, 0, 0,  // colours used, important
                            0,   0,   0,  0};             // one row of 4 bytes
    EXPECT_EQ(files::read_u8(path), expected);
}

TEST(WriteBitmap, HeadersAndZeroRowsForEveryShape) {
    const std::string dir = files::scratch_dir("bitmap_shapes");
    for (const BitmapShape &s : bridge_test::bitmap_shapes()) {
        const std::string path =
            dir + "/" + std::to_string(s.width) + "x" + std::to_string(s.height) + ".bmp";
        ASSERT_TRUE(write_bitmap(path, s.width, s.height, 24, Bytes(s.image_size, 0)));
        const Bytes b = files::read_u8(path);
        ASSERT_EQ(b.size(), static_cast<size_t>(s.file_size)) << s.width;
        EXPECT_EQ(le16(b, 0), 0x4D42u);
        EXPECT_EQ(le32(b, 2), static_cast<uint32_t>(s.file_size));
        EXPECT_EQ(le32(b, 6), 0u);  // both reserved words
        EXPECT_EQ(le32(b, 10), 54u);
        EXPECT_EQ(le32(b, 14), 40u);
        EXPECT_EQ(le32(b, 18), static_cast<uint32_t>(s.width));
        EXPECT_EQ(le32(b, 22), static_cast<uint32_t>(s.height));  // positive: bottom-up
        EXPECT_EQ(le16(b, 26), 1u);
        EXPECT_EQ(le16(b, 28), 24u);
        EXPECT_EQ(le32(b, 30), 0u);
        EXPECT_EQ(le32(b, 34), static_cast<uint32_t>(s.image_size));
        for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(b, at), 0u) << at;
        for (size_t at = 54; at < b.size(); ++at) ASSERT_EQ(b[at], 0) << s.width << " @" << at;
    }
}

TEST(WriteBitmap, AnIndependentDecoderReadsABlackPicture) {
    const std::string dir = files::scratch_dir("bitmap_decode");
    const struct { int32_t w, h; } shapes[] = {{3, 2}, {720, 576}};
    for (const auto &s : shapes) {
        const std::string path = dir + "/" + std::to_string(s.w) + ".bmp";
        ffm::bridge::BitmapGeometry g{};
        ASSERT_TRUE(ffm::bridge::bitmap_geometry(s.w, s.h, 24, &g));
        ASSERT_TRUE(write_bitmap(path, s.w, s.h, 24, Bytes(g.image_size, 0)));
        auto info = media::probe(path, "-show_entries stream=codec_name,width,height,pix_fmt");
        EXPECT_EQ(info["streams.stream.0.codec_name"], "bmp");
        EXPECT_EQ(info["streams.stream.0.width"], std::to_string(s.w));
        EXPECT_EQ(info["streams.stream.0.height"], std::to_string(s.h));
        EXPECT_EQ(info["streams.stream.0.pix_fmt"], "bgr24");
        const Bytes raw = media::decode_raw(path, "", "bgr24");
        ASSERT_EQ(raw.size(), static_cast<size_t>(s.w) * s.h * 3);
        for (uint8_t v : raw) ASSERT_EQ(v, 0);
    }
}

TEST(WriteBitmap, PixelRowsAreWrittenAsGiven) {
    const std::string path = files::scratch_dir("bitmap_rows") + "/rows.bmp";
    Bytes pixels(8 * 2);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_TRUE(write_bitmap(path, 2, 2, 24, pixels));
    const Bytes b = files::read_u8(path);
    ASSERT_EQ(b.size(), 54u + pixels.size());
    EXPECT_EQ(Bytes(b.begin() + 54, b.end()), pixels);
}

TEST(WriteBitmap, ReportsFilesThatCannotBeWritten) {
    const std::string dir = files::scratch_dir("bitmap_fail");
    const Bytes px(4, 0);
    EXPECT_FALSE(write_bitmap(dir + "/missing/dir/x.bmp", 1, 1, 24, px));
    EXPECT_FALSE(write_bitmap(dir, 1, 1, 24, px));  // a directory
    // Only the flush at close can find that the device is full.
    if (::access("/dev/full", W_OK) == 0) {
        EXPECT_FALSE(write_bitmap("/dev/full", 1, 1, 24, px));
    }
    auto wide = ffm::to_utf16((dir + "/null.bmp").c_str());
    EXPECT_FALSE(prvFFM_WriteBitmap(wide.get(), 1, 1, 24, nullptr));
    EXPECT_FALSE(prvFFM_WriteBitmap(nullptr, 1, 1, 24, px.data()));
    EXPECT_FALSE(write_bitmap(dir + "/empty.bmp", 0, 1, 24, px));
    EXPECT_NE(::access((dir + "/empty.bmp").c_str(), F_OK), 0);  // nothing created
}

TEST(AppDir, IsTheRunningProgramsDirectoryWithItsSeparator) {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string expected(exe, static_cast<size_t>(n));
    expected.erase(expected.rfind('/') + 1);

    char16_t buf[kFFM_TempPathUnits];
    ASSERT_EQ(prvFFM_GetAppDir(buf), buf);
    auto narrow = ffm::to_narrow(buf);
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(std::string(narrow.get()), expected);
    EXPECT_EQ(prvFFM_GetAppDir(nullptr), nullptr);
}

}  // namespace
