/*
 * Compares two byte buffers and turns the outcome into a test assertion. difference measures the
 * largest and the mean distance between bytes at the same position; similar checks the sizes, then
 * holds both figures against its limits and reports them on failure. The vector overloads only
 * unpack their arguments.
 */
#include "tests/support/pictures.h"

#include <cstdlib>

namespace pictures {

Difference difference(const uint8_t *a, size_t a_size, const uint8_t *b, size_t b_size) {
    Difference d;
    // Buffers that cannot be compared return the default values; max becomes 0 only once there are
    // bytes to measure.
    if (a_size != b_size || a_size == 0) return d;
    uint64_t sum = 0;
    d.max = 0;
    for (size_t i = 0; i < a_size; ++i) {
        const int diff = std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i]));
        sum += static_cast<uint64_t>(diff);
        // The strict comparison keeps the first position of the largest difference. Distances 0,
        // 2, 1, 1 give max 2 at byte 1 and mean 1.0.
        if (diff > d.max) {
            d.max = diff;
            d.max_at = i;
        }
    }
    d.mean = static_cast<double>(sum) / static_cast<double>(a_size);
    return d;
}

Difference difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    return difference(a.data(), a.size(), b.data(), b.size());
}

::testing::AssertionResult similar(const uint8_t *got, size_t got_size, const uint8_t *want,
                                   size_t want_size, int max_diff, double max_mean) {
    if (got_size != want_size)
        return ::testing::AssertionFailure()
               << "size " << got_size << " bytes, expected " << want_size;
    // Two empty buffers count as equal; this is settled here because difference measures nothing
    // for them.
    if (got_size == 0) return ::testing::AssertionSuccess();
    const Difference d = difference(got, got_size, want, want_size);
    // The two limits catch different errors: the maximum a few badly wrong bytes, the mean a
    // slight shift over the whole picture.
    if (d.max > max_diff || d.mean > max_mean)
        return ::testing::AssertionFailure()
               << "largest difference " << d.max << " at byte " << d.max_at << ", mean " << d.mean;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult similar(const uint8_t *got, size_t got_size,
                                   const std::vector<uint8_t> &want) {
    return similar(got, got_size, want.data(), want.size());
}

}  // namespace pictures
