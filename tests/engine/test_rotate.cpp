/*
 * Checks the engine's plane rotation functions on small planes whose elements carry single
 * letters, so that a turn can be read as text. Two tests go through rotate_text, which builds the
 * source, calls the function under test and returns the joined rows with the reported size. The
 * other tests call the functions directly to look at sizes or raw bytes. No state is shared
 * between the tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ffm_rotate.h"

namespace {

// Rotates a plane of single-character elements and returns its rows joined by
// '|', with the reported size.
struct Result {
    std::string rows;
    int32_t w, h;
};

template <typename E>
Result rotate_text(prvFFM_RotateFn fn, const std::string &src, int32_t w, int32_t h, int32_t bits) {
    // A turn keeps the number of elements, so d is as long as s; src must hold w * h letters. In
    // the wider types an element left at zero fails the marker check below.
    std::vector<E> s(src.size()), d(src.size(), 0);
    // High bytes carry a marker so that a split element shows.
    const uint32_t marker = sizeof(E) == 4 ? 0x414141u : sizeof(E) == 2 ? 0x41u : 0u;
    // 'a' becomes 0x61, 0x4161 or 0x41414161, depending on the element type.
    for (size_t i = 0; i < src.size(); ++i)
        s[i] = static_cast<E>((marker << 8) | static_cast<uint8_t>(src[i]));
    // If fn leaves size alone, the loops below do not run and the empty text fails the comparison.
    int32_t size[2] = {-1, -1};
    fn(reinterpret_cast<const uint8_t *>(s.data()), w, h, reinterpret_cast<uint8_t *>(d.data()),
       size, bits);
    Result r{"", size[0], size[1]};
    for (int32_t y = 0; y < size[1]; ++y) {
        if (y) r.rows += '|';
        for (int32_t x = 0; x < size[0]; ++x) {
            // Rows are packed at the reported width, not the source's: after a left turn of 3 x 2,
            // row 1 starts at d[2], the 'b' of "be".
            const E e = d[static_cast<size_t>(y) * size[0] + x];
            // The whole element must have travelled, not only its low byte.
            EXPECT_EQ(static_cast<uint32_t>(e) >> 8, marker) << "split element";
            r.rows += static_cast<char>(e & 0xFF);
        }
    }
    return r;
}

using Fn = prvFFM_RotateFn;

TEST(Rotation, WorkedExampleAllModesAllWidths) {
    // Source 3 x 2: rows "abc" and "def".
    struct Case {
        Fn fn;
        const char *rows;
        int32_t w, h;
    } cases[] = {
        {prvFFM_RotateLeft90, "cf|be|ad", 2, 3},
        {prvFFM_Rotate180, "fed|cba", 3, 2},
        {prvFFM_RotateRight90, "da|eb|fc", 2, 3},
    };
    for (const Case &c : cases) {
        const Result r8 = rotate_text<uint8_t>(c.fn, "abcdef", 3, 2, 8);
        const Result r16 = rotate_text<uint16_t>(c.fn, "abcdef", 3, 2, 16);
        const Result r32 = rotate_text<uint32_t>(c.fn, "abcdef", 3, 2, 32);
        for (const Result &r : {r8, r16, r32}) {
            EXPECT_EQ(r.rows, c.rows);
            EXPECT_EQ(r.w, c.w);
            EXPECT_EQ(r.h, c.h);
        }
    }
}

TEST(Rotation, CornerOfABgraPictureFourByTwo) {
    // Pixel (0,0) of a 4 x 2 picture: mode 1 -> row 3 col 0; mode 3 -> row 0
    // col 1; mode 2 -> row 1 col 3.
    const std::string src = "Xbcdefgh";
    const Result l = rotate_text<uint32_t>(prvFFM_RotateLeft90, src, 4, 2, 32);
    const Result r = rotate_text<uint32_t>(prvFFM_RotateRight90, src, 4, 2, 32);
    const Result h = rotate_text<uint32_t>(prvFFM_Rotate180, src, 4, 2, 32);
    EXPECT_EQ(l.rows.substr(3 * 3, 1), "X");  // rows of 2 plus '|': row 3 col 0
    EXPECT_EQ(r.rows.substr(1, 1), "X");
    // A half turn keeps rows of 4, so row 1 starts at index 5, after the '|'.
    EXPECT_EQ(h.rows.substr(5 + 3, 1), "X");
    EXPECT_EQ(l.w, 2);
    EXPECT_EQ(l.h, 4);
}

TEST(Rotation, NullDestinationReportsSizeOnly) {
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    int32_t size[2] = {0, 0};
    // The source has 6 bytes where 3 x 2 elements of 32 bits would take 24, so the size must come
    // back without the plane being read.
    EXPECT_EQ(prvFFM_RotateLeft90(src, 3, 2, nullptr, size, 32), 0);
    EXPECT_EQ(size[0], 2);
    EXPECT_EQ(size[1], 3);
    EXPECT_EQ(prvFFM_Rotate180(src, 3, 2, nullptr, size, 8), 0);
    EXPECT_EQ(size[0], 3);
    EXPECT_EQ(size[1], 2);
}

TEST(Rotation, OtherElementWidthsMoveSingleBytes) {
    const uint8_t src[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
    uint8_t dst[12];
    // Twice the 6 bytes expected, filled with dots, so that writing wider elements would show.
    std::memset(dst, '.', sizeof dst);
    int32_t size[2];
    prvFFM_RotateRight90(src, 3, 2, dst, size, 24);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(dst), 12), "daebfc......");
}

TEST(Rotation, EmptyPlanesCopyNothing) {
    uint8_t dst[4] = {7, 7, 7, 7};
    int32_t size[2];
    prvFFM_RotateLeft90(dst, 0, 5, dst, size, 8);
    EXPECT_EQ(size[0], 5);
    EXPECT_EQ(size[1], 0);
    // With a negative height the first byte must keep its 7.
    prvFFM_Rotate180(dst, 3, -1, dst, size, 8);
    EXPECT_EQ(dst[0], 7);
}

}  // namespace
