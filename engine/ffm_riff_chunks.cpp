// The allocation budget for the header of AVI files.
//
// FFmpeg's AVI demuxer reads the header's chunks one after the other, lists
// included, up to the list of the data ('movi'). For some of them it
// allocates the size the chunk declares before it reads the chunk: text tags
// (a stream's name, the INFO list's entries, zero-filled there), and codec
// set-up data ('strf', 'strd'). A header of a few hundred bytes can so make
// the open take gigabytes, zero-filled ones among them. A chunk like that
// which runs past the end of the file cannot be read in full, and the open
// fails on it anyway, after the allocation; here the file is refused before.
//
// The open goes on past the data list: unless the header held an index, the
// demuxer reads the chunks after it, for the index and for INFO lists written
// at the end, and allocates those lists' entries the same way.
//
// The walk follows the demuxer's reading of the header and of what follows
// the data; where a broken file leads the two apart, it stops and lets the
// demuxer have the file. Each step moves forward by at least a chunk's
// header, and the demuxer takes the same steps, so the walk costs no more
// than the open.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "engine/ffm_header_reader.h"

namespace ffm::budget {
namespace {

constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

uint32_t le32(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The tags the demuxer stores as a stream's text, once a stream exists.
bool is_stream_text(uint32_t tag) {
    static const uint32_t kTags[] = {fourcc("strn"), fourcc("isbj"), fourcc("inam"),
                                     fourcc("iart"), fourcc("icop"), fourcc("icmt"),
                                     fourcc("ignr"), fourcc("ipod"), fourcc("isof")};
    return std::find(std::begin(kTags), std::end(kTags), tag) != std::end(kTags);
}

// Chunks the demuxer reads to their declared size and no padding byte.
bool is_unpadded(uint32_t tag) {
    return tag == fourcc("avih") || tag == fourcc("amvh") || tag == fourcc("strh") ||
           tag == fourcc("indx") || tag == fourcc("vprp");
}

// Further chunks the demuxer knows, read to their padded size.
bool is_known(uint32_t tag) {
    return tag == fourcc("IDIT") || tag == fourcc("dmlh") || tag == fourcc("idx1");
}

// An unknown chunk of more than this is taken for the start of the data.
constexpr uint32_t kLargestOtherChunk = 1000000;

class Walk {
  public:
    explicit Walk(HeaderReader &src) : src_(src), size_(src.size()) {}

    HeaderCheck check() {
        int64_t at = 12;  // after "RIFF", its size and the form type
        while (!refused() && at >= 0 && at + 8 <= size_) at = chunk(at);
        for (at = data_end_; !refused() && at >= 0 && at + 8 <= size_;) at = after_data(at);
        HeaderCheck c;
        c.refusal = refusal_;
        c.vetted_bytes = src_.bytes_read();
        return c;
    }

  private:
    // Reads the chunk at `at`; the position of the next one, or -1 where the
    // header ends or the walk stops.
    int64_t chunk(int64_t at) {
        uint8_t h[12];
        if (!src_.read(at, h, 8)) return -1;
        const uint32_t tag = le32(h), size = le32(h + 4);
        const int64_t payload = at + 8;
        if (tag == fourcc("LIST")) {
            if (!src_.read(payload, h + 8, 4)) return -1;
            const uint32_t type = le32(h + 8);
            list_end_ = payload + size;
            if (type == fourcc("movi")) {
                // A data list declaring no size runs to the end of the file.
                if (size != 0) data_end_ = payload + size + (size & 1);
                return -1;
            }
            if (type == fourcc("INFO")) return size < 4 ? -1 : info(payload + 4, list_end_);
            if (type == fourcc("ncdt")) return list_end_;  // read as a whole
            return payload + 4;                            // the list's chunks are read in line
        }
        if (tag == fourcc("strh")) streams_ = true;
        uint64_t length = size;
        if (tag == fourcc("strf") || tag == fourcc("strd")) {
            // Both are cut to the end of their list.
            if (payload < list_end_) length = std::min<uint64_t>(length, list_end_ - payload);
            must_fit(payload, length);
            return payload + int64_t(length + (length & 1));
        }
        if (is_unpadded(tag)) return payload + int64_t(length);
        if (is_stream_text(tag) && streams_) {
            must_fit(payload, length);
        } else if (size > kLargestOtherChunk && !is_known(tag)) {
            return -1;
        }
        return payload + int64_t(length + (length & 1));
    }

    // Reads the chunk at `at` after the data list; the position of the next
    // one, or -1 where the walk stops.
    int64_t after_data(int64_t at) {
        uint8_t h[12];
        if (!src_.read(at, h, 8)) return -1;
        const uint32_t tag = le32(h), size = le32(h + 4);
        if (tag == fourcc("idx1")) {
            // The demuxer reads an index of whole entries that ends inside
            // the file; after one, the first chunk that is neither an index
            // nor a list ends its reading.
            const int64_t entries = size / 16;
            if (size <= INT32_MAX && entries > 0 && at + 8 + entries * 16 <= size_)
                index_read_ = true;
        } else if (tag == fourcc("LIST")) {
            if (src_.read(at + 8, h + 8, 4) && le32(h + 8) == fourcc("INFO")) {
                // Older demuxers take a list declaring less than its type
                // for one of nearly 4 GiB.
                const uint32_t entries = size - 4;
                info(at + 12, at + 12 + entries);
            }
        } else if (index_read_) {
            return -1;
        }
        return at + 8 + int64_t(size) + (size & 1);
    }

    // The entries of an INFO list from `start` to its declared `end`, as the
    // demuxer reads them: each is allocated at its declared size (within the
    // list) and zero-filled. The position after the last one read.
    int64_t info(int64_t start, int64_t end) {
        int64_t cur = start;
        while (!refused() && cur <= end - 8) {
            uint8_t h[8];
            if (!src_.read(cur, h, 8)) return -1;
            uint32_t code = le32(h);
            int64_t size = le32(h + 4);
            int64_t data = cur + 8;
            if (!fits_list(size, cur, end)) {
                // The demuxer tries the header one byte earlier before it
                // gives up on the list.
                if (!src_.read(cur - 1, h, 8)) return -1;
                code = le32(h);
                size = le32(h + 4);
                data = cur + 7;
                if (!fits_list(size, cur, end)) return data;
            }
            if (code != 0) must_fit(data, uint64_t(size));
            cur = data + size + (size & 1);
        }
        return cur;
    }

    static bool fits_list(int64_t size, int64_t cur, int64_t end) {
        return size <= end && end - size >= cur && size != UINT32_MAX;
    }

    // The demuxer allocates `length` bytes for the chunk data at `at` (and a
    // padding byte, which a file that ends with the chunk may lack).
    void must_fit(int64_t at, uint64_t length) {
        if (length > uint64_t(std::max<int64_t>(size_ - at, 0)))
            refusal_ = "its header declares a chunk of " + std::to_string(length) +
                       " bytes at byte " + std::to_string(at) + ", past the end of the file (" +
                       std::to_string(size_) + " bytes)";
    }

    bool refused() const { return !refusal_.empty(); }

    HeaderReader &src_;
    const int64_t size_;
    int64_t list_end_ = 0;     // the end the last list declares
    int64_t data_end_ = -1;    // where the data list declares its end, once read
    bool index_read_ = false;  // an index after the data list was read
    bool streams_ = false;     // a stream header has been read
    std::string refusal_;
};

}  // namespace

HeaderCheck avi_header(HeaderReader &src) { return Walk(src).check(); }

}  // namespace ffm::budget
