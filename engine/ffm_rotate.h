// The three rotation routines installed by option 3. They work on one packed
// plane (rows of `width` elements, no gaps) and never consult line sizes.
#ifndef FFM_ROTATE_H
#define FFM_ROTATE_H

#include <cstdint>

// Rotation routine: source plane, width and height in elements, destination
// plane (may be null), rotated-size record {width, height} (written), element
// width in bits (16, 32, anything else meaning 8). Always returns 0.
typedef int32_t (*prvFFM_RotateFn)(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst,
                                   int32_t *rotated_size, int32_t bits);

int32_t prvFFM_RotateLeft90(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst,
                            int32_t *rotated_size, int32_t bits);
int32_t prvFFM_Rotate180(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst,
                         int32_t *rotated_size, int32_t bits);
int32_t prvFFM_RotateRight90(const uint8_t *src, int32_t width, int32_t height, uint8_t *dst,
                             int32_t *rotated_size, int32_t bits);

#endif
