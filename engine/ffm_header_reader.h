// Reading a container's header ahead of its demuxer, for the checks of the
// container budget (ffm_budget.h).
#ifndef FFM_HEADER_READER_H
#define FFM_HEADER_READER_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/ffm_budget.h"

extern "C" {
#include <libavformat/avio.h>
}

namespace ffm::budget {

// Reads the file behind the input's byte stream. What the stream holds in its
// buffer (the demuxer probe's bytes) is read from there; anything else is
// read past the buffer, a block at a time: a small movie box takes a read or
// two, and a walk over many boxes far apart (a fragmented file) reads a block
// at each. A walk that stays in the buffer leaves the stream untouched; one
// that read past it restores the stream's mode and rewinds it.
class HeaderReader {
  public:
    HeaderReader(AVIOContext *pb, int64_t size)
        : pb_(pb),
          size_(size),
          was_direct_(pb->direct),
          buffered_(pb->buffer),
          buffered_len_(pb->buf_end - pb->buffer),
          buffered_at_(pb->pos - buffered_len_) {}
    HeaderReader(const HeaderReader &) = delete;
    HeaderReader &operator=(const HeaderReader &) = delete;
    ~HeaderReader() {
        if (!moved_) return;
        pb_->direct = was_direct_;
        // Reads that met the end of the file leave the stream marked; the
        // demuxer starts afresh from the first byte.
        pb_->error = 0;
        pb_->eof_reached = 0;
        avio_seek(pb_, 0, SEEK_SET);
    }
    int64_t size() const { return size_; }
    // The bytes read from the file so far (past what the stream had buffered).
    int64_t bytes_read() const { return bytes_read_; }
    bool read(int64_t at, uint8_t *buf, int n) {
        if (at >= buffered_at_ && at + n <= buffered_at_ + buffered_len_) {
            std::memcpy(buf, buffered_ + (at - buffered_at_), size_t(n));
            return true;
        }
        if (n > kBlock) return read_past(at, buf, n) == n;
        if (at < block_at_ || at + n > block_at_ + block_len_) {
            block_len_ = 0;
            const int got = read_past(at, block_, int(std::min<int64_t>(kBlock, size_ - at)));
            if (got <= 0) return false;
            block_at_ = at;
            block_len_ = got;
            if (at + n > block_at_ + block_len_) return false;
        }
        std::memcpy(buf, block_ + (at - block_at_), size_t(n));
        return true;
    }

  private:
    static constexpr int kBlock = 4096;

    // Reads straight from the file: the stream's buffer is given up.
    int read_past(int64_t at, uint8_t *buf, int n) {
        if (!moved_) {
            moved_ = true;
            buffered_len_ = 0;
            pb_->direct = 1;
        }
        if (n <= 0 || avio_seek(pb_, at, SEEK_SET) != at) return -1;
        const int got = avio_read(pb_, buf, n);
        if (got > 0) bytes_read_ += got;
        return got;
    }

    AVIOContext *pb_;
    int64_t size_;
    int was_direct_;
    const uint8_t *buffered_;
    int64_t buffered_len_, buffered_at_;
    bool moved_ = false;
    int64_t bytes_read_ = 0;
    uint8_t block_[kBlock];
    int64_t block_at_ = 0;
    int block_len_ = 0;
};

// The walks over the headers of the containers whose demuxers allocate what
// their headers declare; a refusal when a header declares more than the
// budget, and the bytes of the demuxer's open the walk vetted.
HeaderCheck mp4_tables(HeaderReader &src);       // ffm_box_tables.cpp
HeaderCheck avi_header(HeaderReader &src);       // ffm_riff_chunks.cpp
HeaderCheck mkv_attachments(HeaderReader &src);  // ffm_mkv_attachments.cpp

}  // namespace ffm::budget

#endif
