// The allocation budget for the tables of MP4 and QuickTime files.
//
// FFmpeg's demuxer for these files builds its whole sample index while the
// file is opened, from counts the file declares: a few bytes of sample table
// can declare millions of samples of one constant size, each of which becomes
// an index entry (about 36 bytes with its composition offset and size), and a
// table box can declare more entries than it holds, each allocated before it
// is read. The format context's max_index_size does not apply there. So before
// the container is opened, its box structure is read here, the way the
// demuxer walks it, and the file is refused when
//
// - a table declares more entries than its box holds;
// - the index would hold more entries than the file has bytes (every real
//   sample takes at least a byte of the file), or more than kMaxSamples. The
//   entries are the samples of the tracks and of the movie fragments the
//   demuxer reads while opening, or for uncompressed audio, which the demuxer
//   indexes by chunk, pieces of chunks. Once the demuxer has the movie box,
//   media data and a segment index ('sidx') that covers the file to its end,
//   it stops reading at the first media data after them and reads the
//   fragments beyond as it plays: those are neither walked nor counted;
// - its movie header is compressed ('cmov'): the tables inside cannot be seen
//   before the demuxer inflates them.
//
// What the demuxer's open reads of the walked boxes is vetted (the tables,
// and FFmpeg's refill of its buffer at each top-level box it visits), and so
// is what the walk itself reads: neither is a reason to stop the open
// (HeaderCheck::vetted_bytes, CallBudget).
//
// Only files the MP4/QuickTime demuxer was probed for are walked
// (check_header, ffm_budget.cpp).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ffm_budget.h"
#include "engine/ffm_header_reader.h"

namespace ffm::budget {
namespace {

constexpr uint32_t tag(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 |
           uint32_t(uint8_t(s[2])) << 8 | uint32_t(uint8_t(s[3]));
}

uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// Containers whose children the demuxer reads as boxes (and 'hoov', which it
// takes for the movie box). 'meta' and the movie box in 'free' are found below.
bool is_container(uint32_t t) {
    static const uint32_t kContainers[] = {tag("moov"), tag("hoov"), tag("trak"), tag("mdia"),
                                           tag("minf"), tag("stbl"), tag("edts"), tag("dinf"),
                                           tag("mvex"), tag("moof"), tag("traf"), tag("udta"),
                                           tag("tref"), tag("sinf"), tag("schi")};
    return std::find(std::begin(kContainers), std::end(kContainers), t) != std::end(kContainers);
}

struct Box {
    uint32_t type = 0;
    int64_t payload = 0, end = 0;
    int64_t length() const { return end - payload; }
};

// The box at `at`, its end clamped to `limit` as the demuxer clamps it. False
// when no box header fits there.
bool box_at(HeaderReader &src, int64_t at, int64_t limit, Box *box) {
    uint8_t h[16];
    if (limit - at < 8 || !src.read(at, h, 8)) return false;
    uint64_t size = be32(h);
    box->type = be32(h + 4);
    box->payload = at + 8;
    if (size == 1) {
        if (limit - at < 16 || !src.read(at + 8, h + 8, 8)) return false;
        size = uint64_t(be32(h + 8)) << 32 | be32(h + 12);
        box->payload = at + 16;
    }
    if (size == 0) size = uint64_t(limit - at);
    if (size < uint64_t(box->payload - at)) return false;
    box->end = at + int64_t(std::min<uint64_t>(size, uint64_t(limit - at)));
    return true;
}

struct Track {
    uint32_t id = 0;  // tkhd's track ID, the stream's id in FFmpeg
    uint32_t handler = 0;
    uint32_t stts_entries = 0, stts_first_duration = 0;
    uint64_t samples = 0;                             // declared by the sample size tables
    uint64_t chunks = 0;                              // declared by the chunk offset tables
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // stsc: first chunk, samples per chunk
};

// What FFmpeg's demuxer reads around each top-level box it visits: its
// refill of 32 KiB after a seek, or, for a box that ends within 32 KiB past
// its buffer, the read through to it instead.
constexpr int64_t kRefill = 32 << 10;
constexpr int64_t kReadThrough = 2 * kRefill;

std::string fourcc_text(uint32_t t) {
    std::string s = "'";
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(t >> shift);
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s + "'";
}

class Walk {
  public:
    explicit Walk(HeaderReader &src) : src_(src) {}

    HeaderCheck check() {
        walk_top(skip_id3(0));
        if (refused_.empty()) {
            // Every real sample takes at least a byte of the file.
            const uint64_t bytes = uint64_t(std::max<int64_t>(src_.size(), 0));
            if (entries_ > bytes)
                refused_ = "its tables declare " + millions(entries_) + " samples in a file of " +
                           (src_.size() < (1 << 20) ? std::to_string(src_.size()) + " bytes"
                                                    : mebibytes(src_.size())) +
                           ", more than it holds";
            else if (entries_ > kMaxSamples)
                refused_ = "its tables declare " + millions(entries_) +
                           " samples; this library reads at most " + millions(kMaxSamples);
        }
        HeaderCheck c;
        c.refusal = refused_;
        c.vetted_bytes = src_.bytes_read() + tables_ + refills_;
        return c;
    }

  private:
    // The demuxer reads after ID3v2 tags at the start of the file.
    int64_t skip_id3(int64_t at) {
        uint8_t h[10];
        while (src_.read(at, h, 10) && std::memcmp(h, "ID3", 3) == 0) {
            const int64_t len =
                (h[6] & 0x7F) << 21 | (h[7] & 0x7F) << 14 | (h[8] & 0x7F) << 7 | (h[9] & 0x7F);
            at += 10 + len + ((h[5] & 0x10) ? 10 : 0);
        }
        return at;
    }

    // The top-level boxes, as far as the demuxer's open reads them.
    void walk_top(int64_t at) {
        Box b;
        while (refused_.empty() && box_at(src_, at, src_.size(), &b)) {
            refills_ += std::min(b.end - at, kReadThrough) + kRefill;
            visit(b, 0);
            if (b.type == tag("moov") || holds_movie(b)) found_moov_ = true;
            if (b.type == tag("mdat") && b.length() > 0) found_mdat_ = true;
            // With the movie box, media data and a complete segment index,
            // the open reads no further.
            if (found_moov_ && found_mdat_ && indexed_) return;
            at = b.end;
        }
    }

    void walk(int64_t at, int64_t end, int depth) {
        if (depth > 10) return;  // the demuxer goes no deeper
        Box b;
        while (refused_.empty() && box_at(src_, at, end, &b)) {
            visit(b, depth);
            at = b.end;
        }
    }

    void visit(const Box &b, int depth) {
        if (b.type == tag("cmov")) {
            refused_ = "its movie header is compressed, which this library does not read";
        } else if (b.type == tag("trak")) {
            Track t;
            Track *outer = track_;
            track_ = &t;
            walk(b.payload, b.end, depth + 1);
            track_ = outer;
            finish(t);
        } else if (is_container(b.type) || holds_movie(b)) {
            walk(b.payload, b.end, depth + 1);
        } else if (b.type == tag("meta")) {
            meta(b, depth);
        } else if (b.type == tag("sidx") && depth == 0) {
            segment_index(b);
        } else {
            table(b);
        }
    }

    // A 'free' box holding a movie header is read as the movie box.
    bool holds_movie(const Box &b) {
        uint8_t h[8];
        return b.type == tag("free") && b.length() >= 8 && src_.read(b.payload, h, 8) &&
               (be32(h + 4) == tag("mvhd") || be32(h + 4) == tag("cmov"));
    }

    // The demuxer looks for 'hdlr' word by word and reads the boxes from there.
    void meta(const Box &b, int depth) {
        uint8_t word[4];
        for (int64_t at = b.payload + 4; at + 8 <= b.end && src_.read(at, word, 4); at += 4)
            if (be32(word) == tag("hdlr")) return walk(at - 4, b.end, depth + 1);
    }

    // Entries of `each` bytes after a header of `header` bytes must fit the box.
    void must_hold(const Box &b, int64_t header, uint64_t entries, uint64_t each) {
        const uint64_t room = uint64_t(std::max<int64_t>(b.length() - header, 0));
        if (room / std::max<uint64_t>(each, 1) < entries)
            refused_ = "its header declares a " + fourcc_text(b.type) + " table of " +
                       std::to_string(entries) + " entries in " + std::to_string(room) +
                       " bytes, more than the file holds";
    }

    void table(const Box &b) {
        uint8_t h[24] = {};
        const int n = int(std::min<int64_t>(b.length(), 24));
        if (n < 8 || !src_.read(b.payload, h, n)) return;
        const uint32_t version = h[0], word1 = be32(h + 4), word2 = be32(h + 8);
        if (is_table(b.type)) tables_ += b.end - b.payload;
        switch (b.type) {
            case tag("stco"):
            case tag("stss"):
            case tag("stps"):
                must_hold(b, 8, word1, 4);
                if (b.type == tag("stco") && track_) track_->chunks += word1;
                break;
            case tag("co64"):
                must_hold(b, 8, word1, 8);
                if (track_) track_->chunks += word1;
                break;
            case tag("ctts"):
                must_hold(b, 8, word1, 8);
                break;
            case tag("stts"):
                must_hold(b, 8, word1, 8);
                if (track_) {
                    track_->stts_entries = word1;
                    track_->stts_first_duration = n >= 16 ? be32(h + 12) : 0;
                }
                break;
            case tag("stsc"):
                must_hold(b, 8, word1, 12);
                if (refused_.empty() && track_) read_runs(b, word1);
                break;
            case tag("stsz"):  // version/flags, sample size, count, sizes when no one size
                if (n < 12) return;
                if (word1 == 0) must_hold(b, 12, word2, 4);
                declare(word2);
                break;
            case tag("stz2"):  // version/flags, reserved, field size, count, sizes
                if (n < 12) return;
                must_hold(b, 12, (uint64_t(word2) * (h[7] ? h[7] : 1) + 7) / 8, 1);
                declare(word2);
                break;
            case tag("sbgp"):  // version/flags, grouping type, [parameter], count, entries
                if (version == 1 && n < 16) return;
                must_hold(b, version == 1 ? 16 : 12, version == 1 ? be32(h + 12) : word2, 8);
                break;
            case tag("elst"):
                must_hold(b, 8, word1, version == 1 ? 20 : 12);
                break;
            case tag("trun"): {  // version/flags, count, [data offset], [first flags], samples
                const uint32_t flags = be32(h) & 0xFFFFFF;
                const int per_sample = 4 * __builtin_popcount(flags & 0xF00);
                const int header = 8 + ((flags & 0x1) ? 4 : 0) + ((flags & 0x4) ? 4 : 0);
                if (per_sample) must_hold(b, header, word1, uint64_t(per_sample));
                entries_ += word1;
                break;
            }
            case tag("tkhd"):  // version/flags, creation and modification times, track ID
                if (track_ && n >= (version == 1 ? 24 : 16))
                    track_->id = be32(h + (version == 1 ? 20 : 12));
                break;
            case tag("hdlr"):  // version/flags, component type, handler type
                // Only these decide the stream's type; a data handler says nothing.
                if (n >= 12 && track_ && (word2 == tag("soun") || word2 == tag("vide")))
                    track_->handler = word2;
                break;
            default:
                break;
        }
    }

    // Samples of a sample size table: the track's, or (outside a track) the
    // last stream's in the demuxer, counted as they are.
    void declare(uint64_t samples) {
        if (track_)
            track_->samples += samples;
        else
            entries_ += samples;
    }

    // The runs of a chunk table (first chunk, samples per chunk), read in
    // blocks; its size was checked against the box.
    void read_runs(const Box &b, uint32_t entries) {
        constexpr uint32_t kBlock = 4096;
        std::vector<uint8_t> bytes(size_t{std::min(kBlock, entries)} * 12);
        for (uint32_t done = 0; done < entries;) {
            const uint32_t n = std::min(kBlock, entries - done);
            if (!src_.read(b.payload + 8 + int64_t(done) * 12, bytes.data(), int(n * 12))) return;
            for (uint32_t i = 0; i < n; ++i)
                track_->runs.emplace_back(be32(&bytes[i * 12]), be32(&bytes[i * 12 + 4]));
            done += n;
        }
    }

    // The index entries of one track: one per sample, except for uncompressed
    // audio (a sound track with one duration for all samples), which is
    // indexed by pieces of chunks, 1024 samples each for PCM (formats whose
    // frames hold more samples, such as GSM's 160, give up to 6.4 times as
    // many, a bounded multiple of the file's size still). Where that cannot
    // be told apart, the larger count.
    void finish(const Track &t) {
        track_ids_.push_back(t.id);
        uint64_t pieces = 0;
        for (size_t i = 0; i < t.runs.size(); ++i) {
            const uint64_t first = t.runs[i].first;
            const uint64_t last = i + 1 < t.runs.size() ? t.runs[i + 1].first : t.chunks + 1;
            const uint64_t chunks = last > first ? last - first : 0;
            pieces += chunks * (t.runs[i].second / 1024 + 1);
        }
        const bool one_duration = t.stts_entries == 1 && t.stts_first_duration == 1;
        if (t.handler == tag("soun") && one_duration)
            entries_ += pieces;
        else
            entries_ += std::max(t.samples, pieces);
    }

    // The tables whose entries the walk checks (against their boxes, or the
    // sample budget): what the demuxer reads of them is vetted.
    static bool is_table(uint32_t t) {
        static const uint32_t kTables[] = {tag("stco"), tag("co64"), tag("stss"), tag("stps"),
                                           tag("ctts"), tag("stts"), tag("stsc"), tag("stsz"),
                                           tag("stz2"), tag("sbgp"), tag("elst"), tag("trun")};
        return std::find(std::begin(kTables), std::end(kTables), t) != std::end(kTables);
    }

    // A top-level segment index: the demuxer takes it for complete when its
    // references, counted from the end of the box, reach the end of the file
    // (or the start of a fragment index there, 'mfra', whose size the file's
    // last four bytes give). It counts only for a track of the movie.
    void segment_index(const Box &b) {
        uint8_t h[32] = {};
        const int n = int(std::min<int64_t>(b.length(), 32));
        if (n < 12 || !src_.read(b.payload, h, n)) return;
        const uint32_t version = h[0], track = be32(h + 4);
        if (version > 1) return;
        if (std::find(track_ids_.begin(), track_ids_.end(), track) == track_ids_.end()) return;
        // Version/flags, track, timescale, earliest time and first offset (32
        // or 64 bits each), reserved, the count of references.
        const int header = version == 0 ? 24 : 32;
        if (n < header) return;
        const uint64_t first =
            version == 0 ? be32(h + 16) : (uint64_t(be32(h + 20)) << 32 | be32(h + 24));
        const uint32_t count = uint32_t(h[header - 2]) << 8 | h[header - 1];
        must_hold(b, header, count, 12);
        if (!refused_.empty() || count == 0) return;
        std::vector<uint8_t> refs(size_t(count) * 12);
        if (!src_.read(b.payload + header, refs.data(), int(refs.size()))) return;
        uint64_t offset = uint64_t(b.end) + first;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t size = be32(&refs[size_t(i) * 12]);
            if (size & 0x80000000u) return;  // a reference to an index: the demuxer stops there
            offset += size;
        }
        const uint64_t end = uint64_t(src_.size());
        uint8_t last[4];
        const uint64_t mfra = end >= 4 && src_.read(int64_t(end) - 4, last, 4) ? be32(last) : 0;
        if (offset == end || (mfra > 0 && mfra <= end && offset == end - mfra)) indexed_ = true;
    }

    HeaderReader &src_;
    Track *track_ = nullptr;
    std::string refused_;
    uint64_t entries_ = 0;  // index entries the tables declare
    int64_t tables_ = 0;    // bytes of the tables checked
    int64_t refills_ = 0;   // what the demuxer reads around the top-level boxes it visits
    std::vector<uint32_t> track_ids_;
    bool found_moov_ = false, found_mdat_ = false, indexed_ = false;
};

}  // namespace

HeaderCheck mp4_tables(HeaderReader &src) { return Walk(src).check(); }

}  // namespace ffm::budget
