// Rotation, all of it: the three rotation routines that option 3 installs,
// the table of rotation modes, the size of a turned picture, which planes a
// turn moves for each output pixel format, and the checks that a turn fits
// the pictures it reads and writes.
//
// The routines work on one packed plane (rows of `width` elements, no gaps)
// and never consult line sizes; they need no FFmpeg.
#ifndef FFM_ROTATE_H
#define FFM_ROTATE_H

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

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

namespace ffm::rotation {

// ---- Modes -------------------------------------------------------------------

// What option 3 installs for a rotation mode.
struct Mode {
    prvFFM_RotateFn fn;  // null for mode 0
    bool swaps_sides;    // quarter turns exchange width and height
};

// The entry of rotation mode `mode`, or null for a value that is no mode
// (compared unsigned, so negative values too).
const Mode *mode(int32_t mode);

// True for the modes that turn the picture: 1, 2 and 3.
bool turns(int32_t mode);

// True for the quarter turns, which exchange width and height: 1 and 3.
bool swaps_sides(int32_t mode);

// The size of a w x h picture after mode `mode`'s turn (an invalid mode
// turns nothing).
void turned_size(int32_t mode, int32_t w, int32_t h, int32_t *turned_w, int32_t *turned_h);

// ---- Planes by output pixel format -------------------------------------------

// Which planes a turn moves, and as what elements, by the output's interface
// pixel-format number.
enum class Planes {
    none,     // not turned (YUV420P, RGB24, BGR24 and every other format)
    bits16,   // plane 0 in 16-bit elements: YUYV422, UYVY422, RGB565LE, BGR565LE
    bits32,   // plane 0 in 32-bit elements: RGBA, BGRA
    yuv444p,  // planes 0, 1 and 2, each of full size, in bytes
};
Planes planes(int32_t pixfmt);

// ---- Fit checks and the turn -------------------------------------------------

// True when `turned`, the rotated picture, was made for the output size
// (w x h) and format in force and the routine can walk the output's rows, so
// that turning `mode` writes nothing beyond it.
bool target_fits(const AVFrame *turned, prvFFM_RotateFn fn, int32_t mode, int32_t pixfmt, int32_t w,
                 int32_t h);

// Turns the w x h output picture `src` into `dst` with `fn`, on the planes of
// `pixfmt`; `size` gets the turned size (it is left alone for Planes::none).
void turn(prvFFM_RotateFn fn, int32_t pixfmt, const AVFrame *src, int32_t w, int32_t h,
          AVFrame *dst, int32_t size[2]);

}  // namespace ffm::rotation

#endif
