#include "tests/support/crafted.h"

#include <array>
#include <stdexcept>
#include <vector>

namespace crafted {

// High byte first. A position past the end makes at() throw std::out_of_range.
void put_be16(std::string &bytes, size_t at, uint16_t value) {
    bytes.at(at) = static_cast<char>(value >> 8);
    bytes.at(at + 1) = static_cast<char>(value);
}

void put_be32(std::string &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(value >> (24 - 8 * i));
}

// Unlike the put functions this does not check the range: the caller must make sure that four
// bytes remain. The cast to uint8_t stops bytes from 0x80 up from being sign-extended over the
// others.
uint32_t get_be32(const std::string &bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

std::string le32(uint32_t value) {
    std::string s(4, '\0');
    put_le32(s, 0, value);
    return s;
}

void put_le32(std::string &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
}

std::string be32(uint32_t v) {
    std::string s(4, '\0');
    put_be32(s, 0, v);
    return s;
}

// The bitwise reflected CRC-32 that PNG uses, one table step per byte. The table is built on the
// first call and kept.
uint32_t crc32(const std::string &bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : bytes) c = table[(c ^ static_cast<uint8_t>(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

namespace {

// The length counts the data alone, while the CRC covers the type and the data. `type` must have
// four characters.
std::string png_chunk(const char *type, const std::string &data) {
    const std::string body = std::string(type, 4) + data;
    return be32(static_cast<uint32_t>(data.size())) + body + be32(crc32(body));
}

}  // namespace

// The size goes into the header unchecked against `zlib`, so the two may disagree.
std::string png_file(uint32_t w, uint32_t h, uint8_t colour_type, const std::string &zlib) {
    std::string ihdr = be32(w) + be32(h);
    ihdr += static_cast<char>(8);  // bits per sample
    ihdr += static_cast<char>(colour_type);
    ihdr += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", zlib) +
           png_chunk("IEND", "");
}

namespace {

// Adler-32, fed with runs of one byte value so that a picture of hundreds of
// megabytes costs one step per run.
struct Adler32 {
    static constexpr uint64_t kMod = 65521;
    uint64_t a = 1, b = 0;
    void run(uint8_t value, uint64_t count) {
        // After n more bytes c: b += n*a + c*n*(n+1)/2, a += n*c.
        const uint64_t n = count % kMod;
        // Reducing modulo twice kMod keeps the product's parity, so the halving stays exact, and
        // the product fits easily in 64 bits.
        const uint64_t tri = (count % (2 * kMod)) * ((count + 1) % (2 * kMod)) / 2 % kMod;
        // b needs the old a, so it is updated first. From the start, one byte 0x40 gives b = 0 + 1
        // + 64 = 65, then a = 65.
        b = (b + n * a + value * tri) % kMod;
        a = (a + n * value) % kMod;
    }
    uint32_t value() const { return static_cast<uint32_t>((b << 16) | a); }
};

// ---- Deflate with the fixed codes ---------------------------------------------------

class BitWriter {
  public:
    void bits(uint32_t value, int count) {  // least significant bit first
        for (int i = 0; i < count; ++i) {
            acc_ |= ((value >> i) & 1u) << fill_;
            if (++fill_ == 8) flush_byte();
        }
    }
    void code(uint32_t code, int length) {  // Huffman codes go most significant bit first
        for (int i = length - 1; i >= 0; --i) bits((code >> i) & 1u, 1);
    }
    // The unused high bits of a last partial byte stay zero. Call it once, after everything is
    // written.
    std::string finish() {
        if (fill_) flush_byte();
        return out_;
    }

  private:
    void flush_byte() {
        out_ += static_cast<char>(acc_);
        acc_ = 0;
        fill_ = 0;
    }
    std::string out_;
    uint32_t acc_ = 0;
    int fill_ = 0;
};

// Symbols 0 to 287 in the four ranges of the fixed code: 0x80 becomes 0xB0 in 8 bits, and 256, the
// end of block, seven zero bits.
void fixed_literal(BitWriter &w, int symbol) {
    if (symbol < 144)
        w.code(0x30 + symbol, 8);
    else if (symbol < 256)
        w.code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        w.code(symbol - 256, 7);
    else
        w.code(0xC0 + symbol - 280, 8);
}

// A match of `length` (3..258) at distance 1: a repeat of the last byte.
void repeat_last(BitWriter &w, int length) {
    static const int base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // Finds the largest base not above `length`: 258 gives symbol 285 with no extra bits, 257
    // gives symbol 284 with 30 in 5 extra bits. A length below 3 would run off the table's start.
    int i = 28;
    while (base[i] > length) --i;
    fixed_literal(w, 257 + i);
    w.bits(static_cast<uint32_t>(length - base[i]), extra[i]);
    w.code(0, 5);  // distance code 0: distance 1
}

}  // namespace

// The header declares w x h, but the data holds just 42 bytes whatever the size; lengths and
// checksums match those bytes.
std::string declared_size_png(uint32_t w, uint32_t h) {
    // One stored deflate block holding the start of the first row.
    const std::string data = std::string(1, '\0') + std::string(41, '\x40');
    std::string zlib = "\x78\x01";
    zlib += '\x01';  // final block, stored
    const uint16_t len = static_cast<uint16_t>(data.size());
    zlib += static_cast<char>(len & 0xFF);
    zlib += static_cast<char>(len >> 8);
    // A stored block repeats its length inverted: 42 is written as 2A 00, then D5 FF.
    zlib += static_cast<char>(~len & 0xFF);
    zlib += static_cast<char>((~len >> 8) & 0xFF);
    zlib += data;
    Adler32 adler;
    for (char c : data) adler.run(static_cast<uint8_t>(c), 1);
    zlib += be32(adler.value());
    return png_file(w, h, 6, zlib);
}

// Each row is a filter byte, one literal pixel and repeats of it, so the file stays small for huge
// sizes. `w` must be at least 1, or w - 1 wraps.
std::string grey_png(uint32_t w, uint32_t h) {
    BitWriter bw;
    bw.bits(1, 1);  // final block
    bw.bits(1, 2);  // fixed codes
    Adler32 adler;
    for (uint32_t y = 0; y < h; ++y) {
        fixed_literal(bw, 0);     // row filter: none
        fixed_literal(bw, 0x80);  // the first pixel
        uint32_t left = w - 1;
        while (left >= 3) {
            // With 260 left, 258 would leave 2, too short for a match, so 255 are taken and then
            // 5. Only widths 2 and 3 reach the literal loop below.
            const int n = left > 258 ? 258 : static_cast<int>(left);
            // Keep a tail of at least 3 for the last match.
            const int take = (left - n > 0 && left - n < 3) ? n - 3 : n;
            repeat_last(bw, take);
            left -= take;
        }
        for (; left > 0; --left) fixed_literal(bw, 0x80);
        // The checksum covers the unpacked row: its filter byte, then w pixels.
        adler.run(0, 1);
        adler.run(0x80, w);
    }
    fixed_literal(bw, 256);  // end of block
    return png_file(w, h, 0, "\x78\x01" + bw.finish() + be32(adler.value()));
}

// Scans one range of sibling boxes at a time and queues containers for later, so a match beside a
// container wins over one inside it. The last queued is searched first: of two tracks, the second.
size_t find_box_payload(const std::string &file, const char *type) {
    static const char *const containers[] = {"moov", "trak", "mdia", "minf",
                                             "stbl", "moof", "traf"};
    std::vector<std::pair<size_t, size_t>> ranges = {{0, file.size()}};
    while (!ranges.empty()) {
        auto [at, end] = ranges.back();
        ranges.pop_back();
        while (at + 8 <= end) {
            const uint32_t size = get_be32(file, at);
            // Ends this range on a size that cannot be followed. A size of 0 would otherwise loop
            // forever.
            if (size < 8 || at + size > end) break;
            const std::string t = file.substr(at + 4, 4);
            if (t == type) return at + 8;
            for (const char *c : containers)
                if (t == c) ranges.push_back({at + 8, at + size});
            at += size;
        }
    }
    return std::string::npos;
}

size_t box_payload(const std::string &file, const char *type) {
    const size_t at = find_box_payload(file, type);
    if (at == std::string::npos) throw std::runtime_error(std::string("no ") + type + " box");
    return at;
}

std::string random_bytes(size_t size, uint64_t seed) {
    std::string out(size, '\0');
    // Xorshift never leaves zero, so seed 0 is replaced and gives the same bytes as seed 1.
    uint64_t x = seed ? seed : 1;
    for (size_t i = 0; i < size; i += 8) {
        x ^= x << 13;  // xorshift64
        x ^= x >> 7;
        x ^= x << 17;
        for (size_t k = 0; k < 8 && i + k < size; ++k) out[i + k] = static_cast<char>(x >> (8 * k));
    }
    return out;
}

// The bit moves 0, 3, 6, 1, 4, 7, 2, 5 and round again, so all eight positions get hit. `every`
// must not be 0, or the loop never ends.
std::string flip_bits(std::string file, size_t from, size_t every) {
    int bit = 0;
    for (size_t i = from; i < file.size(); i += every, bit = (bit + 3) % 8)
        file[i] = static_cast<char>(file[i] ^ (1 << bit));
    return file;
}

// Changes the first occurrence only. Equal lengths keep every later offset in place.
void replace_once(std::string &bytes, const std::string &from, const std::string &to) {
    const size_t at = bytes.find(from);
    if (at == std::string::npos || from.size() != to.size())
        throw std::runtime_error("pattern to patch not found");
    bytes.replace(at, from.size(), to);
}

// Overwrites length fields without adding data, so the declared sizes exceed what the file holds.
// A chunk's length follows its tag by 4 bytes; a list's length stands 4 bytes before its type.
std::string avi_declaring(std::string f, const std::string &what) {
    const auto at = [&](const char *tag) {
        const size_t i = f.find(tag);
        if (i == std::string::npos) throw std::runtime_error(std::string("no ") + tag);
        return i;
    };
    if (what == "name") {
        put_le32(f, at("strn") + 4, 1700000000);
    } else if (what == "info") {
        // Assumes ISFT is the list's first entry: the list's type lies 4 bytes before it and its
        // length 8.
        const size_t entry = at("ISFT");
        put_le32(f, entry - 8, 0x7FFFFFF0);  // the list
        put_le32(f, entry + 4, 0x7FFFFF00);
    } else if (what == "setup") {
        put_le32(f, at("strl") - 4, 512u << 20);  // the stream list
        // The padding chunk is renamed to pass as stream data with a length far beyond the list's
        // own 512 MiB.
        const size_t junk = at("JUNK");
        f.replace(junk, 4, "strd");
        put_le32(f, junk + 4, 1700000000);
    } else {
        throw std::runtime_error("no AVI declaring " + what);
    }
    return f;
}

std::string gif_with_delays(std::string gif, const std::vector<int> &centiseconds) {
    // A graphic control extension: 0x21 0xF9, its size 4, a flag byte, the
    // delay (little-endian 16 bits), the transparent index, a terminator.
    const std::string extension("\x21\xf9\x04", 3);
    size_t at = 0;
    for (const int delay : centiseconds) {
        at = gif.find(extension, at);
        if (at == std::string::npos) throw std::runtime_error("fewer pictures than delays");
        gif[at + 4] = static_cast<char>(delay & 0xff);
        gif[at + 5] = static_cast<char>((delay >> 8) & 0xff);
        at += extension.size();
    }
    return gif;
}

}  // namespace crafted
