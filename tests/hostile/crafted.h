// Hostile inputs made at test time: the bytes are written here where the
// ffmpeg tool cannot make them (a PNG header declaring a picture its data does
// not hold, an MP4 sample table declaring millions of samples), or patched
// into small files that the tool makes.
#ifndef FFM_TEST_CRAFTED_H
#define FFM_TEST_CRAFTED_H

#include <cstdint>
#include <functional>
#include <string>

namespace crafted {

// Returns media::dir()/name, calling `write(path)` first when it does not
// exist yet (written under a temporary name and renamed, as media::make does).
std::string made(const std::string &name, const std::function<void(const std::string &)> &write);

std::string read_file(const std::string &path);

// ---- PNG -------------------------------------------------------------------

// A PNG whose header declares `w` x `h` RGBA pixels, with a few bytes of
// picture data: about 110 bytes whatever the size.
std::string declared_size_png(uint32_t w, uint32_t h);

// A complete, valid grey PNG of `w` x `h`, every pixel 0x80, compressed with
// long repeats (about 100 bytes per row).
std::string grey_png(uint32_t w, uint32_t h);

// ---- Box-structured files (MP4) --------------------------------------------

// Offset of the payload of the first box of type `type` (four characters)
// found walking moov/trak/mdia/minf/stbl and moof/traf; npos when none.
size_t find_box_payload(const std::string &file, const char *type);

// Stores `value` big-endian at `at`.
void put_be32(std::string &bytes, size_t at, uint32_t value);
uint32_t get_be32(const std::string &bytes, size_t at);

// ---- Other bytes -----------------------------------------------------------

// `size` bytes from a fixed-seed generator.
std::string random_bytes(size_t size, uint64_t seed);

// `file` with one bit flipped in every `every` bytes from `from` on.
std::string flip_bits(std::string file, size_t from, size_t every);

// Replaces the first occurrence of `from` by `to` (of the same length); throws
// when `from` is not there.
void replace_once(std::string &bytes, const std::string &from, const std::string &to);

}  // namespace crafted

#endif
