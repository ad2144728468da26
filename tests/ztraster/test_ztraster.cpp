// The stand-in raster library's ZT_BitBlt on small pictures: where it draws,
// what it cuts off, and what it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ztraster/ztraster.h"

namespace {

// Calls ZT_BitBlt on tiny pictures and inspects the destination's bytes afterwards. Accepted calls
// are compared with the source or with values worked out in the test; refused calls must leave
// every byte as it was. Destinations start out filled with the sentinel, a value that no source
// picture here contains, so a stray write shows. The clipping and refusal tests each walk a table
// and build a fresh Dest per row, so one row cannot influence the next.
constexpr uint8_t kSentinel = 0xEE;
constexpr int kSrcW = 4, kSrcH = 3;
constexpr int kDstW = 6, kDstH = 5, kDstPad = 8;
// 6 * 4 = 24 bytes of pixels and 8 of padding, 32 in all; the padding exposes a row written past
// the right edge.
constexpr intptr_t kStride = kDstW * 4 + kDstPad;

// A source whose every pixel tells where it came from: B = x, G = y, R = 0x80,
// A = 0xFF. Rows top-down in memory.
std::vector<uint8_t> make_source() {
    std::vector<uint8_t> s;
    // Pixel (2, 1) goes to byte (1 * 4 + 2) * 4 = 24 and holds 2, 1, 0x80, 0xFF; the clipping test
    // finds it by the same formula.
    for (int y = 0; y < kSrcH; ++y)
        for (int x = 0; x < kSrcW; ++x) s.insert(s.end(), {uint8_t(x), uint8_t(y), 0x80, 0xFF});
    return s;
}

struct Dest {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kStride * kDstH, kSentinel);
    intptr_t address() { return reinterpret_cast<intptr_t>(bytes.data()); }
    const uint8_t *pixel(int x, int y) const { return &bytes[y * kStride + x * 4]; }
    bool untouched() const {
        for (uint8_t b : bytes)
            if (b != kSentinel) return false;
        return true;
    }
};

struct Area {
    const char *name;
    int dst_x, dst_y;
    int src_x, src_y, width, height;
    int drawn;  // pixels that must land in the destination
};

// Each count is the columns left times the rows left. At (4, 0) only destination columns 4 and 5
// remain, so 2 * 3 = 6; a 3x3 area starting at source (-1, -1) keeps 2 * 2 = 4. An area with
// nothing to draw must still return ZT_OK.
const Area kAreas[] = {
    {"inside", 1, 1, 0, 0, kSrcW, kSrcH, 12},
    {"at the origin", 0, 0, 0, 0, kSrcW, kSrcH, 12},
    {"cut at the right", 4, 0, 0, 0, kSrcW, kSrcH, 6},
    {"cut at the bottom", 0, 3, 0, 0, kSrcW, kSrcH, 8},
    {"cut at the left and top", -2, -1, 0, 0, kSrcW, kSrcH, 4},
    {"only the bottom-right pixel", 5, 4, 0, 0, kSrcW, kSrcH, 1},
    {"wholly left", -4, 0, 0, 0, kSrcW, kSrcH, 0},
    {"wholly above", 0, -3, 0, 0, kSrcW, kSrcH, 0},
    {"wholly right", kDstW, 0, 0, 0, kSrcW, kSrcH, 0},
    {"wholly below", 0, kDstH, 0, 0, kSrcW, kSrcH, 0},
    {"part of the source", 2, 2, 1, 1, 2, 2, 4},
    {"area larger than the source", 0, 0, 0, 0, 50, 50, 12},
    {"area starting before the source", 0, 0, -1, -1, 3, 3, 4},
    {"area starting beyond the source", 0, 0, kSrcW, 0, 2, 2, 0},
    {"empty area", 1, 1, 0, 0, 0, 3, 0},
};

TEST(ZtBitBlt, CopiesTheAreaClippedToBothPictures) {
    const std::vector<uint8_t> src = make_source();
    for (const Area &a : kAreas) {
        SCOPED_TRACE(a.name);
        Dest d;
        ASSERT_EQ(ZT_BitBlt(d.address(), a.dst_x, a.dst_y, kDstW, kDstH, kStride, 4, src.data(),
                            a.src_x, a.src_y, a.width, a.height, kSrcW, kSrcH, 1, 0),
                  ZT_OK);
        // Pixel by pixel: a destination pixel gets the source pixel that the
        // area maps onto it, if there is one; everything else keeps the
        // sentinel, row padding included.
        int drawn = 0;
        for (int y = 0; y < kDstH; ++y)
            for (int x = 0; x < kDstW; ++x) {
                // With the picture placed at (-2, -1), destination pixel (0, 0) gives ax = 2 and
                // ay = 1, so source pixel (2, 1) belongs there: a cut on the left skips source
                // columns and must not shift them.
                const int ax = x - a.dst_x, ay = y - a.dst_y;    // inside the area
                const int sx = a.src_x + ax, sy = a.src_y + ay;  // inside the source
                const bool mapped = ax >= 0 && ay >= 0 && ax < a.width && ay < a.height &&
                                    sx >= 0 && sy >= 0 && sx < kSrcW && sy < kSrcH;
                const uint8_t *px = d.pixel(x, y);
                if (mapped) {
                    ++drawn;
                    EXPECT_EQ(0, std::memcmp(px, &src[(sy * kSrcW + sx) * 4], 4))
                        << "pixel " << x << "," << y;
                } else {
                    for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i], kSentinel) << x << "," << y;
                }
            }
        // Holds the mapping computed above against the table's own count, so a slip in this test's
        // arithmetic shows as well.
        EXPECT_EQ(drawn, a.drawn);
        for (int y = 0; y < kDstH; ++y)
            for (int i = kDstW * 4; i < kStride; ++i)
                EXPECT_EQ(d.bytes[y * kStride + i], kSentinel);
    }
}

TEST(ZtBitBlt, BottomUpSourceIsTurnedRightWayUp) {
    // Two rows in memory, bottom row first.
    const uint8_t src[] = {1, 1, 1, 1, /* bottom */ 2, 2, 2, 2 /* top */};
    Dest d;
    // The last argument but one, 1 in the other tests, is 0 here and makes the first row in memory
    // the bottom one. The 2s must therefore land in row 0 and the 1s in row 1.
    ASSERT_EQ(ZT_BitBlt(d.address(), 0, 0, kDstW, kDstH, kStride, 4, src, 0, 0, 1, 2, 1, 2, 0, 0),
              ZT_OK);
    EXPECT_EQ(d.pixel(0, 0)[0], 2);
    EXPECT_EQ(d.pixel(0, 1)[0], 1);
}

TEST(ZtBitBlt, TightRowsAreAccepted) {
    const std::vector<uint8_t> src = make_source();
    std::vector<uint8_t> dst(kSrcW * kSrcH * 4, kSentinel);
    // A stride of 4 * 4 = 16 is the smallest that holds a row. Without padding the two buffers can
    // be compared whole.
    ASSERT_EQ(ZT_BitBlt(reinterpret_cast<intptr_t>(dst.data()), 0, 0, kSrcW, kSrcH, kSrcW * 4, 4,
                        src.data(), 0, 0, kSrcW, kSrcH, kSrcW, kSrcH, 1, 0),
              ZT_OK);
    EXPECT_EQ(dst, src);
}

// Arguments the stand-in cannot honour: it writes nothing and says so.
struct Refusal {
    const char *name;
    bool null_dst, null_src;
    intptr_t dst_w, dst_h, stride, bpp;
    intptr_t x;
    int32_t width, src_width, flags;
};

std::vector<Refusal> refusals() {
    // Each row spoils one argument of a call that is otherwise acceptable, so the refusal can be
    // put down to that argument. The short stride is 23, one byte less than a row needs.
    std::vector<Refusal> r = {
        {"null destination", true, false, kDstW, kDstH, kStride, 4, 0, kSrcW, kSrcW, 0},
        {"null source", false, true, kDstW, kDstH, kStride, 4, 0, kSrcW, kSrcW, 0},
        {"3 bytes per pixel", false, false, kDstW, kDstH, kStride, 3, 0, kSrcW, kSrcW, 0},
        {"0 bytes per pixel", false, false, kDstW, kDstH, kStride, 0, 0, kSrcW, kSrcW, 0},
        {"stride shorter than a row", false, false, kDstW, kDstH, kDstW * 4 - 1, 4, 0, kSrcW, kSrcW,
         0},
        {"negative destination width", false, false, -1, kDstH, kStride, 4, 0, kSrcW, kSrcW, 0},
        {"negative destination height", false, false, kDstW, -1, kStride, 4, 0, kSrcW, kSrcW, 0},
        {"negative area width", false, false, kDstW, kDstH, kStride, 4, 0, -1, kSrcW, 0},
        {"negative source width", false, false, kDstW, kDstH, kStride, 4, 0, kSrcW, -4, 0},
        {"flags", false, false, kDstW, kDstH, kStride, 4, 0, kSrcW, kSrcW, 1},
    };
#if INTPTR_MAX > INT32_MAX
    // Only pointer-sized arguments wider than 32 bits can hold these.
    const intptr_t wide = static_cast<intptr_t>(INT32_MAX) + 1;
    // -wide - 1 is -2147483649, one below the smallest 32-bit value. Cut to 32 bits it would
    // become 2147483647, a position wholly to the right, which is accepted and draws nothing.
    r.push_back({"position beyond 32 bits", false, false, kDstW, kDstH, kStride, 4, -wide - 1,
                 kSrcW, kSrcW, 0});
    r.push_back({"stride beyond 32 bits", false, false, kDstW, kDstH, wide, 4, 0, kSrcW, kSrcW, 0});
#endif
    return r;
}

TEST(ZtBitBlt, RefusesWhatItCannotDrawAndWritesNothing) {
    const std::vector<uint8_t> src = make_source();
    for (const Refusal &r : refusals()) {
        SCOPED_TRACE(r.name);
        Dest d;
        EXPECT_EQ(ZT_BitBlt(r.null_dst ? 0 : d.address(), r.x, 0, r.dst_w, r.dst_h, r.stride, r.bpp,
                            r.null_src ? nullptr : src.data(), 0, 0, r.width, kSrcH, r.src_width,
                            kSrcH, 1, r.flags),
                  ZT_REFUSED);
        EXPECT_TRUE(d.untouched());
    }
}

}  // namespace
