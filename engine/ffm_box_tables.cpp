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
//   entries are the samples of the tracks and movie fragments, or for
//   uncompressed audio, which the demuxer indexes by chunk, pieces of chunks;
// - its movie header is compressed ('cmov'): the tables inside cannot be seen
//   before the demuxer inflates them.
//
// Only files the MP4/QuickTime demuxer was probed for are walked
// (container_tables_fit, ffm_budget.cpp).
#include <algorithm>
#include <cstring>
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
    uint32_t handler = 0;
    uint32_t stts_entries = 0, stts_first_duration = 0;
    uint64_t samples = 0;                             // declared by the sample size tables
    uint64_t chunks = 0;                              // declared by the chunk offset tables
    std::vector<std::pair<uint32_t, uint32_t>> runs;  // stsc: first chunk, samples per chunk
};

class Walk {
  public:
    explicit Walk(HeaderReader &src) : src_(src) {}

    bool fits() {
        int64_t at = skip_id3(0);
        walk(at, src_.size(), 0);
        // Every real sample takes at least a byte of the file.
        const uint64_t bytes = uint64_t(std::max<int64_t>(src_.size(), 0));
        return !refused_ && entries_ <= std::min(bytes, kMaxSamples);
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

    void walk(int64_t at, int64_t end, int depth) {
        if (depth > 10) return;  // the demuxer goes no deeper
        Box b;
        while (!refused_ && box_at(src_, at, end, &b)) {
            visit(b, depth);
            at = b.end;
        }
    }

    void visit(const Box &b, int depth) {
        if (b.type == tag("cmov")) {
            refused_ = true;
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
        if (uint64_t(std::max<int64_t>(b.length() - header, 0)) / std::max<uint64_t>(each, 1) <
            entries)
            refused_ = true;
    }

    void table(const Box &b) {
        uint8_t h[16] = {};
        const int n = int(std::min<int64_t>(b.length(), 16));
        if (n < 8 || !src_.read(b.payload, h, n)) return;
        const uint32_t version = h[0], word1 = be32(h + 4), word2 = be32(h + 8);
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
                if (!refused_ && track_) read_runs(b, word1);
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

    HeaderReader &src_;
    Track *track_ = nullptr;
    bool refused_ = false;
    uint64_t entries_ = 0;  // index entries the tables declare
};

}  // namespace

bool mp4_tables_fit(HeaderReader &src) { return Walk(src).fits(); }

}  // namespace ffm::budget
