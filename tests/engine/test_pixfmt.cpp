/*
 * Checks the two-way mapping between the interface's pixel format numbers and FFmpeg's
 * AVPixelFormat values. One test walks the number range and holds each named entry to FFmpeg's own
 * name for it. The next pins literal pairs, since a table renumbered consistently would still
 * round-trip. The last covers values with no partner on either side.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/ffm_pixfmt.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

TEST(PixelFormats, EveryEntryRoundTrips) {
    int mapped = 0;
    for (int32_t n = 0; n < ffm::kPixfmtInterfaceCount; ++n) {
        const AVPixelFormat f = ffm::pixfmt_from_interface(n);
        // A null name marks a gap in the numbering, which must map to no format and is not
        // counted.
        if (!ffm::pixfmt_interface_name(n)) {
            EXPECT_EQ(f, AV_PIX_FMT_NONE) << n;
            continue;
        }
        ASSERT_NE(f, AV_PIX_FMT_NONE) << "no counterpart for " << n;
        EXPECT_EQ(ffm::pixfmt_to_interface(f), n);
        EXPECT_STREQ(av_get_pix_fmt_name(f), ffm::pixfmt_interface_name(n));
        ++mapped;
    }
    // An entry that lost both name and format would pass the loop as a gap; the total of 55
    // catches it.
    EXPECT_EQ(mapped, 67 - 12);  // 12 hardware-only numbers have no counterpart
}

TEST(PixelFormats, InterfaceExamples) {
    struct {
        int32_t number;
        AVPixelFormat fmt;
    } cases[] = {
        {0, AV_PIX_FMT_YUV420P},   {1, AV_PIX_FMT_YUYV422},   {2, AV_PIX_FMT_RGB24},
        {3, AV_PIX_FMT_BGR24},     {5, AV_PIX_FMT_YUV444P},   {17, AV_PIX_FMT_UYVY422},
        {28, AV_PIX_FMT_RGBA},     {30, AV_PIX_FMT_BGRA},     {44, AV_PIX_FMT_RGB565LE},
        {48, AV_PIX_FMT_BGR565LE}, {62, AV_PIX_FMT_RGB444BE}, {63, AV_PIX_FMT_RGB444LE},
        {66, AV_PIX_FMT_YA8},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ffm::pixfmt_from_interface(c.number), c.fmt) << c.number;
        EXPECT_EQ(ffm::pixfmt_to_interface(c.fmt), c.number) << c.number;
    }
}

TEST(PixelFormats, NumbersWithoutCounterpart) {
    for (int32_t n : {-1, 15, 16, 36, 40, 51, 53, 60, 61, 67, 1000, -7})
        EXPECT_EQ(ffm::pixfmt_from_interface(n), AV_PIX_FMT_NONE) << n;
    // The failure value is -1 because 0 is a real number, that of YUV420P.
    for (AVPixelFormat f : {AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_GBRP, AV_PIX_FMT_NV16,
                            AV_PIX_FMT_VAAPI, AV_PIX_FMT_NONE})
        EXPECT_EQ(ffm::pixfmt_to_interface(f), -1) << av_get_pix_fmt_name(f);
}

}  // namespace
