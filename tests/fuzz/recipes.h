// Recipes of the inputs that fuzzing found: each makes its file at test time,
// from a clip made by the ffmpeg tool and the byte patches of the finding, or
// from the few bytes of a minimised input. Each returns the file's path.
#ifndef FFM_TEST_FUZZ_RECIPES_H
#define FFM_TEST_FUZZ_RECIPES_H

#include <cstdint>
#include <string>

namespace recipes {

std::string h264_mp4();   // 64 x 48 H.264 in MP4, 5 pictures with B-frames
std::string mjpeg_mov();  // 64 x 48 MJPEG in QuickTime, 3 pictures

// An MP4 whose table `box` declares `count` entries in a 5 KB file: the
// demuxer asks for count x the entry size at once while opening.
std::string table_count_mp4(const char *box, uint32_t count);

// `base` (an MP4 or QuickTime clip) with w x h in its sample description and
// an empty sample table: the analysis decodes nothing, so the size stays the
// declared one and the pixel format unknown.
std::string declared_size_no_samples(const std::string &base, uint16_t w, uint16_t h);

// 51 bytes: a GIF whose screen is 7999 x 17219 and whose colour table runs
// past the end of the file.
std::string gif_declared_size();

// 20 bytes: an MPEG-2 sequence header of size 0 x 0 whose extension adds the
// high bits of 12288 x 12289 in 4:4:4. Nothing in it decodes, but the size is
// taken as the stream's.
std::string mpeg2_declared_size();

// A TwinVQ (VQF) header, audio only: FFmpeg 5.1's demuxer sizes a metadata
// buffer from the chunk's length (here 576 MiB) and leaks it when the read
// comes up short (24 bytes).
std::string vqf_metadata_chunk();
// The four bytes "TWIN": enough for the leak alone (of one byte).
std::string vqf_magic_only();

// MPEG-2 video whose sequence display extension carries matrix coefficients
// 65, which FFmpeg hands on as the frame's colour space although it names no
// AVColorSpace: reading it as that enum is undefined behaviour in C++.
std::string matrix_65_mpg();

// A small AVI whose header declares what the demuxer allocates before it
// reads it, as found (crafted::avi_declaring): "name", a stream name of
// 1.7 GB; "setup", set-up data of 512 MiB in a stream list declaring as much.
std::string avi_declaring(const char *what);

}  // namespace recipes

#endif
