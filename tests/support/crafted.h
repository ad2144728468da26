// Inputs made at test time byte by byte, where the ffmpeg tool cannot make
// them (a PNG header declaring a picture its data does not hold, an MP4
// sample table declaring millions of samples), or patched into small files
// that the tool makes.
#ifndef FFM_TEST_CRAFTED_H
#define FFM_TEST_CRAFTED_H

#include <cstdint>
#include <string>
#include <vector>

namespace crafted {

// ---- Big-endian numbers -------------------------------------------------------

std::string be32(uint32_t value);
// Stores `value` big-endian at `at`.
void put_be16(std::string &bytes, size_t at, uint16_t value);
void put_be32(std::string &bytes, size_t at, uint32_t value);
uint32_t get_be32(const std::string &bytes, size_t at);

// ---- Little-endian numbers (RIFF: AVI, WAV) --------------------------------------

std::string le32(uint32_t value);
// Stores `value` little-endian at `at`.
void put_le32(std::string &bytes, size_t at, uint32_t value);

// ---- PNG -------------------------------------------------------------------

// The CRC-32 of PNG chunks (and zip).
uint32_t crc32(const std::string &bytes);

// A PNG file: the signature, a header for `w` x `h` of 8-bit samples in
// `colour_type`, one data chunk holding the zlib stream `zlib`, the end chunk.
std::string png_file(uint32_t w, uint32_t h, uint8_t colour_type, const std::string &zlib);

// A PNG whose header declares `w` x `h` RGBA pixels, with a few bytes of
// picture data: about 110 bytes whatever the size.
std::string declared_size_png(uint32_t w, uint32_t h);

// A complete, valid grey PNG of `w` x `h`, every pixel 0x80, compressed with
// long repeats (about 100 bytes per row).
std::string grey_png(uint32_t w, uint32_t h);

// ---- AVI ---------------------------------------------------------------------

// ffmpeg's arguments for a small AVI whose header has each chunk that
// avi_declaring patches: a stream list of strh, strf, a JUNK chunk kept for an
// index and vprp; a stream name (its title); an INFO list.
inline const char kSmallAviArgs[] =
    "-f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 -metadata:s:v title=clip";

// `avi` (made with kSmallAviArgs) with its header declaring what FFmpeg's
// demuxer allocates before reading it: a stream name of 1.7 GB ("name"), an
// INFO entry of 2 GB that it zero-fills ("info"), or codec set-up data of
// 512 MiB in a stream list declaring as much ("setup").
std::string avi_declaring(std::string avi, const std::string &what);

// ---- GIF ---------------------------------------------------------------------

// `gif`, an animated GIF (as the ffmpeg tool writes one, each picture with a
// graphic control extension), with the delay of its pictures set to
// `centiseconds`, in order: a picture's delay is how long it shows.
std::string gif_with_delays(std::string gif, const std::vector<int> &centiseconds);

// ---- Box-structured files (MP4) --------------------------------------------

// Offset of the payload of the first box of type `type` (four characters)
// found walking moov/trak/mdia/minf/stbl and moof/traf; npos when none.
size_t find_box_payload(const std::string &file, const char *type);
// The same, throwing std::runtime_error when there is no such box.
size_t box_payload(const std::string &file, const char *type);

// ---- Other bytes -----------------------------------------------------------

// `size` bytes from a xorshift64 generator started at `seed` (1 for 0).
std::string random_bytes(size_t size, uint64_t seed);

// `file` with one bit flipped in every `every` bytes from `from` on.
std::string flip_bits(std::string file, size_t from, size_t every);

// Replaces the first occurrence of `from` by `to` (of the same length); throws
// when `from` is not there.
void replace_once(std::string &bytes, const std::string &from, const std::string &to);

}  // namespace crafted

#endif
