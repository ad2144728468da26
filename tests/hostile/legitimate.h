// Legitimate footage just past where the budgets on hostile input used to cut
// in: long recordings, fragmented MP4, 8K and cinema sizes, attachments, late
// video. Each is made once into the fixture directory with the ffmpeg tool,
// kept small where the footage allows it: a static picture with low-rate
// audio carries an MP4's sample count, copying one minute over and over makes
// hours in seconds, and a few frames make the 8K cases.
#ifndef FFM_TEST_HOSTILE_LEGITIMATE_H
#define FFM_TEST_HOSTILE_LEGITIMATE_H

#include <string>

namespace legit {

// `hours` of one 16 x 16 H.264 picture at `fps` with 48 kHz AAC (46.875
// frames a second), one minute copied over and over, in MP4 with the movie box
// at the end or, with `faststart`, at the start. A day at 60 fps declares
// 9,234,721 samples in a movie box of 124 MB: the minute comes from
// Matroska, whose millisecond times give every sample a time-to-sample entry
// of its own, and the muxer writes a chunk for nearly every sample.
std::string long_recording(int hours, int fps, bool faststart);

// `hours` of 48 x 32 H.264 at 30 fps with AAC in MP4 fragments of
// `fragment_seconds` (one per keyframe), about 32 KB each, so that the
// demuxer's open of a file without an index reads the whole file (about
// 115 MB); with `sidx`, a segment index at the start covers every fragment.
std::string fragmented(int hours, int fragment_seconds, bool sidx);

// 8K UHD (7680 x 4320) 10-bit 4:2:0 H.264 declaring `refs` reference
// pictures, three pictures: level 6.2 allows 5 at that size.
std::string h264_uhd_10bit(int refs);

// One or two 8K UHD pictures of intra-only coding at 4:4:4 or 16 bits:
// "prores4444" (ProRes 4444 with alpha, 10 bits, MOV), "png16" (a 16-bit RGB
// PNG file), "ffv1" (FFV1 RGB48, Matroska), "jpeg2000" (16-bit RGB JPEG 2000,
// MOV).
std::string intra_uhd(const std::string &which);

// Three HEVC pictures of `w` x `h` (10-bit at 8192 x 4320, 8-bit otherwise).
std::string hevc(int w, int h);

// Two seconds of H.264 in Matroska after `megabytes` MB of font attachments
// (five files of pseudo-random bytes) before the first cluster.
std::string mkv_with_attachments(int megabytes);

// One uncompressed 8K UHD picture, 10-bit RGB (r210), 132.7 MB, in MOV.
std::string r210_uhd();

// MPEG-TS whose 320 x 240 H.264 starts `seconds` after its audio.
std::string ts_video_after_audio(int seconds);
constexpr int kLateWidth = 320, kLateHeight = 240;

// Six programmes of 720 x 576 H.264 and MP2 at about 90 Mbit/s in all, with
// keyframes every `gop_seconds`, cut just after the first keyframe: the
// first picture that can be decoded comes one GOP into the file.
std::string ts_multiplex_cut_mid_gop(int gop_seconds);
constexpr int kMultiplexWidth = 720, kMultiplexHeight = 576;

}  // namespace legit

#endif
