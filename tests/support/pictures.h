// Comparing pictures byte by byte, within the small differences that
// rounding in a colour conversion makes.
#ifndef FFM_TEST_PICTURES_H
#define FFM_TEST_PICTURES_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pictures {

// Mean and largest difference of two pictures' bytes, and where the largest
// is. Pictures of different sizes, or empty ones, are as far apart as can be.
struct Difference {
    double mean = 1e9;
    int max = 255;
    size_t max_at = 0;
};
Difference difference(const uint8_t *a, size_t a_size, const uint8_t *b, size_t b_size);
Difference difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

// Within a small tolerance: no byte off by more than `max_diff` and a mean
// difference of at most `max_mean` (rounding in a conversion, nothing more).
::testing::AssertionResult similar(const uint8_t *got, size_t got_size, const uint8_t *want,
                                   size_t want_size, int max_diff = 3, double max_mean = 0.5);
::testing::AssertionResult similar(const uint8_t *got, size_t got_size,
                                   const std::vector<uint8_t> &want);

}  // namespace pictures

#endif
