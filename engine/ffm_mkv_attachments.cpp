// The budget for the attachments of Matroska files.
//
// FFmpeg's Matroska demuxer reads the segment's top-level elements up to the
// first cluster while opening, then those its seek heads point to elsewhere
// in the file (all but the cues), and reads every attachment whole: fonts for
// subtitles, cover pictures. It keeps each one twice, as the element read and
// as the attachment stream's copy (and once more while the streams are
// analysed). So before the container is opened, the
// segment's top level and its seek heads are walked here the way the demuxer
// walks them, and the attachments it would read are added up: beyond
// kMaxAttachmentBytes the file is refused; within it, their bytes are vetted
// (HeaderCheck::vetted_bytes) and do not count against the open's input.
//
// The walk follows the demuxer where the file is well formed; where it is
// not (an element of unknown size other than a cluster, an element that is
// not a segment after the EBML header), it stops and lets the demuxer have
// the file, whose reads the input budget then bounds as before.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/ffm_header_reader.h"

namespace ffm::budget {
namespace {

constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kAttachments = 0x1941A469;
constexpr uint32_t kSeekHead = 0x114D9B74;
constexpr uint32_t kSeek = 0x4DBB;
constexpr uint32_t kSeekId = 0x53AB;
constexpr uint32_t kSeekPosition = 0x53AC;
constexpr uint64_t kUnknownSize = ~uint64_t{0};

// A real segment has a few dozen top-level elements and seek entries.
constexpr int kMaxElements = 1 << 14;

struct Element {
    uint32_t id = 0;
    int64_t payload = 0;
    uint64_t size = 0;  // kUnknownSize when the element does not say
};

class Walk {
  public:
    explicit Walk(HeaderReader &src) : src_(src) {}

    HeaderCheck check() {
        Element e;
        if (!element_at(0, &e) || e.id != kEbmlHeader || e.size == kUnknownSize) return done();
        if (!element_at(e.payload + int64_t(e.size), &e) || e.id != kSegment) return done();
        segment_ = e.payload;
        const int64_t end = e.size == kUnknownSize
                                ? src_.size()
                                : std::min<int64_t>(src_.size(), e.payload + int64_t(e.size));
        top_level(e.payload, end);
        // Then what the seek heads point to, seek heads found there included.
        for (size_t i = 0; i < seeks_.size() && i < size_t(kMaxElements); ++i) {
            const auto [id, at] = seeks_[i];
            if (id == kAttachments && !attachments_seen_ && element_at(at, &e) &&
                e.id == kAttachments) {
                add_attachments(e);
            } else if (id == kSeekHead && !parsed(at) && element_at(at, &e) && e.id == kSeekHead) {
                seek_head(at, e);
            }
        }
        return done();
    }

  private:
    HeaderCheck done() {
        HeaderCheck c;
        if (attachments_ > kMaxAttachmentBytes)
            c.refusal = "its attachments take " + mebibytes(attachments_) +
                        "; this library reads at most " + mebibytes(kMaxAttachmentBytes) +
                        " of them";
        c.vetted_bytes = src_.bytes_read() + (c.refusal.empty() ? attachments_ : 0);
        return c;
    }

    // An EBML number of up to `max` bytes at `at`: its value and length;
    // `keep_marker` keeps the length marker (element IDs).
    bool number_at(int64_t at, int max, bool keep_marker, uint64_t *value, int *length) {
        uint8_t b[8];
        if (!src_.read(at, b, 1) || b[0] == 0) return false;
        int n = 1;
        while (!(b[0] & (0x80 >> (n - 1)))) ++n;
        if (n > max || (n > 1 && !src_.read(at + 1, b + 1, n - 1))) return false;
        uint64_t v = keep_marker ? b[0] : b[0] & (0xFF >> n);
        bool all_ones = (b[0] & (0xFF >> n)) == (0xFF >> n);
        for (int i = 1; i < n; ++i) {
            v = v << 8 | b[i];
            all_ones = all_ones && b[i] == 0xFF;
        }
        *value = !keep_marker && all_ones ? kUnknownSize : v;
        *length = n;
        return true;
    }

    bool element_at(int64_t at, Element *e) {
        uint64_t id = 0, size = 0;
        int id_len = 0, size_len = 0;
        if (at < 0 || !number_at(at, 4, true, &id, &id_len) ||
            !number_at(at + id_len, 8, false, &size, &size_len))
            return false;
        e->id = uint32_t(id);
        e->payload = at + id_len + size_len;
        e->size = size;
        return true;
    }

    // The segment's elements from `at` to the first cluster.
    void top_level(int64_t at, int64_t end) {
        Element e;
        for (int n = 0; n < kMaxElements && at < end && element_at(at, &e); ++n) {
            if (e.id == kCluster || e.size == kUnknownSize) return;
            if (e.id == kAttachments) add_attachments(e);
            if (e.id == kSeekHead) seek_head(at, e);
            at = e.payload + int64_t(std::min<uint64_t>(e.size, uint64_t(end - e.payload)));
        }
    }

    // An attachments element: all of it is read, as far as the file holds it.
    void add_attachments(const Element &e) {
        attachments_seen_ = true;
        const int64_t left = std::max<int64_t>(src_.size() - e.payload, 0);
        attachments_ += int64_t(std::min<uint64_t>(e.size, uint64_t(left)));
    }

    bool parsed(int64_t at) const {
        return std::find(heads_.begin(), heads_.end(), at) != heads_.end();
    }

    // A seek head at `at`: its entries (an element ID and a position in the
    // segment) join the list.
    void seek_head(int64_t at, const Element &head) {
        heads_.push_back(at);
        if (head.size == kUnknownSize) return;
        const int64_t end = std::min<int64_t>(src_.size(), head.payload + int64_t(head.size));
        Element seek;
        for (int64_t p = head.payload; p < end && element_at(p, &seek) &&
                                       seek.size != kUnknownSize && seeks_.size() < kMaxElements;
             p = seek.payload + int64_t(seek.size)) {
            if (seek.id != kSeek) continue;
            uint64_t id = 0, pos = 0;
            bool have_pos = false;
            const int64_t seek_end = std::min<int64_t>(end, seek.payload + int64_t(seek.size));
            Element f;
            for (int64_t q = seek.payload; q < seek_end && element_at(q, &f) && f.size <= 8;
                 q = f.payload + int64_t(f.size)) {
                if (f.id != kSeekId && f.id != kSeekPosition) continue;
                uint8_t b[8];
                if (f.size == 0 || !src_.read(f.payload, b, int(f.size))) break;
                uint64_t v = 0;
                for (uint64_t i = 0; i < f.size; ++i) v = v << 8 | b[i];
                if (f.id == kSeekId) {
                    id = v;
                } else {
                    pos = v;
                    have_pos = true;
                }
            }
            if (have_pos && pos < uint64_t(src_.size()))
                seeks_.emplace_back(uint32_t(id), segment_ + int64_t(pos));
        }
    }

    HeaderReader &src_;
    int64_t segment_ = 0;  // where the segment's payload starts
    int64_t attachments_ = 0;
    bool attachments_seen_ = false;
    std::vector<std::pair<uint32_t, int64_t>> seeks_;  // element ID, position in the file
    std::vector<int64_t> heads_;                       // seek heads read
};

}  // namespace

HeaderCheck mkv_attachments(HeaderReader &src) { return Walk(src).check(); }

}  // namespace ffm::budget
