// The hostile inputs of the table and the ordinary clips beside them, each
// made once into the fixture directory.
#ifndef FFM_TEST_HOSTILE_INPUTS_H
#define FFM_TEST_HOSTILE_INPUTS_H

#include <string>

namespace hostile {

// PNGs whose header declares 16000 x 16000 or 100000 x 100000 RGBA pixels,
// about 110 bytes each.
std::string png_declaring(unsigned side);
// A complete grey PNG of 16000 x 16000 (1.6 MB).
std::string png_complete_huge();

// Matroska whose track header declares 16000 x 16000 for pictures that are
// 256 x 256, ten of them, starting after 15 s of audio.
std::string mkv_declaring_huge_late_video();
constexpr int kLateVideoSide = 256;

// MP4s whose tables declare 80 million samples in a few kilobytes: in the
// sample table (stsz, stsc, stts) or in a movie fragment's run (trun).
std::string mp4_declaring_samples();
std::string mp4_fragment_declaring_samples();

// An AVI of a few kilobytes whose header declares what the demuxer allocates
// before it reads it (crafted::avi_declaring: "info" is the one that it
// zero-fills).
std::string avi_declaring(const char *what);

// H.264 declaring 16 reference frames: 8192 x 8192 (two pictures) and
// 4096 x 4096 (three pictures).
std::string h264_refs16(int side);

// MPEG-TS whose 320 x 240 video starts 15 s in, behind audio.
std::string ts_late_video();
constexpr int kLateTsWidth = 320, kLateTsHeight = 240;

// 8 MiB of random bytes named .h264.
std::string random_h264();

// 64 x 48 MPEG-TS clips followed by 128 MiB of null packets, a long stretch of
// input with no picture in it: 5 pictures (the open's analysis reads on into
// the stretch) and 200 pictures (8 s: the analysis ends before it).
std::string ts_then_nothing(int pictures);

// Damaged copies of small 160 x 120 clips: cut in half (MP4 with its index at
// the end, MP4 with its index first, Matroska) and with bits flipped.
std::string cut_in_half(const char *which);
std::string bits_flipped(const char *which);
constexpr int kSmallWidth = 160, kSmallHeight = 120;

// 8K UHD, 7680 x 4320, three H.264 pictures declaring 5 reference frames (the
// most the format's levels allow at that size).
std::string uhd_8k();

// A real long recording: 3 hours of 16 x 16 H.264 at 60 fps in MP4.
std::string three_hours_60fps();

// 100 pictures of 64 x 48 at 25 fps.
std::string hundred_pictures();

}  // namespace hostile

#endif
