// The container budget on its own: the tables of box-structured (MP4,
// QuickTime) files and the header of AVI files, on boxes and chunks written
// here, as the demuxer's probe leaves the stream or before anything is read.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ffm_budget.h"
#include "tests/support/crafted.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace budget = ffm::budget;

// ---- Tables of box-structured files -------------------------------------------------

using crafted::be32;

std::string box(const char *type, const std::string &payload) {
    return be32(static_cast<uint32_t>(8 + payload.size())) + type + payload;
}

// A full box: version and flags, then the fields.
std::string full(const char *type, uint32_t version_flags, const std::vector<uint32_t> &fields,
                 const std::string &rest = "") {
    std::string p = be32(version_flags);
    for (uint32_t f : fields) p += be32(f);
    return box(type, p + rest);
}

std::string words(size_t n, uint32_t value) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += be32(value);
    return s;
}

// A movie with one track of `handler` whose sample table holds `stbl`.
std::string movie(const char *handler, const std::string &stbl) {
    const std::string hdlr = full("hdlr", 0, {0}, std::string(handler) + std::string(12, '\0'));
    return box("moov", box("trak", box("mdia", hdlr + box("minf", box("stbl", stbl)))));
}

// 25 pictures of 100 bytes in one chunk.
std::string ordinary_stbl() {
    return full("stts", 0, {1, 25, 1000}) + full("stsc", 0, {1, 1, 25, 1}) +
           full("stsz", 0, {0, 25}, words(25, 100)) + full("stco", 0, {1, 100});
}

// `samples` of one constant size in one chunk, declared in a few bytes.
std::string declaring_stbl(uint32_t samples) {
    return full("stts", 0, {1, samples, 1}) + full("stsc", 0, {1, 1, samples, 1}) +
           full("stsz", 0, {100, samples}) + full("stco", 0, {1, 100});
}

const uint32_t k80M = 80000000;

std::string id3_tag() {
    return std::string("ID3\x04\x00\x00\x00\x00\x00\x14", 10) + std::string(20, 'x');
}

// How the stream stands when the walk starts.
enum class Stream {
    kUnread,    // nothing read yet
    kBuffered,  // its first bytes buffered and rewound, as after the demuxer probe
};

// Checks `bytes` as a file that the demuxer named `demuxer` was probed for,
// made `size` bytes long with a hole when that is larger; `buffered_to`
// receives how far into the file the stream has read.
budget::HeaderCheck header_check(const std::string &name, const std::string &bytes,
                                 const char *demuxer = "mov", int64_t *buffered_to = nullptr,
                                 Stream stream = Stream::kUnread, uint64_t size = 0) {
    const std::string path = files::scratch_dir("budget_tables") + "/" + name;
    files::write_file(path, bytes);
    if (size > bytes.size()) files::sparse_copy(path, path + ".sparse", size);
    if (size > bytes.size()) std::rename((path + ".sparse").c_str(), path.c_str());
    AVIOContext *pb = nullptr;
    EXPECT_GE(avio_open(&pb, path.c_str(), AVIO_FLAG_READ), 0);
    if (!pb) return {"not opened"};
    if (stream == Stream::kBuffered) {
        EXPECT_EQ(avio_r8(pb), uint8_t(bytes[0]));
        EXPECT_EQ(avio_seek(pb, 0, SEEK_SET), 0);
    }
    const budget::HeaderCheck check = budget::check_header(pb, av_find_input_format(demuxer));
    EXPECT_EQ(check.refusal.empty(), check.fits()) << "a refusal says why: " << check.refusal;
    EXPECT_EQ(avio_tell(pb), 0) << "the stream is left at the start";
    EXPECT_EQ(pb->error, 0);
    EXPECT_FALSE(avio_feof(pb));
    if (buffered_to) *buffered_to = pb->pos;
    // What the demuxer reads next is the file as it is.
    const size_t head = std::min<size_t>(bytes.size(), 64 << 10);
    std::string read(head, '\0');
    EXPECT_EQ(avio_read(pb, reinterpret_cast<unsigned char *>(&read[0]), int(head)), int(head));
    EXPECT_TRUE(read == bytes.substr(0, head)) << "the stream reads the file's first bytes";
    avio_closep(&pb);
    return check;
}

bool tables_fit(const std::string &name, const std::string &bytes, const char *demuxer = "mov",
                int64_t *buffered_to = nullptr, Stream stream = Stream::kUnread) {
    return header_check(name, bytes, demuxer, buffered_to, stream).fits();
}

bool mentions(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

struct TableCase {
    const char *what;
    std::string bytes;
    bool fits;
};

std::vector<TableCase> table_cases() {
    const std::string mdat = box("mdat", std::string(2600, '\0'));
    const std::string ftyp = box("ftyp", "isom" + be32(512) + "isomiso2");
    // One table of each kind declaring 1000 entries with room for one.
    std::vector<TableCase> cases = {
        {"an ordinary track", ftyp + movie("vide", ordinary_stbl()) + mdat, true},
        {"no boxes at all (Matroska's header)", std::string("\x1A\x45\xDF\xA3", 4) + mdat, true},
        {"constant-size samples: 25 in a file that holds them",
         ftyp + movie("vide", declaring_stbl(25)) + mdat, true},
        {"constant-size samples: 80 million in a few bytes",
         ftyp + movie("vide", declaring_stbl(k80M)) + mdat, false},
        {"constant-size samples: 4 million, within the sample budget, in a few bytes",
         ftyp + movie("vide", declaring_stbl(4000000)) + mdat, false},
        {"the same behind an ID3v2 tag", id3_tag() + ftyp + movie("vide", declaring_stbl(k80M)),
         false},
        {"an ordinary track behind an ID3v2 tag", id3_tag() + ftyp + movie("vide", ordinary_stbl()),
         true},
        {"a movie box running past the end of the file",
         ftyp + movie("vide", declaring_stbl(k80M)).substr(0, 150), false},
        {"a sample table outside any track", box("moov", full("stsz", 0, {100, k80M})) + mdat,
         false},
        {"a sample table in metadata after its handler",
         box("moov", full("meta", 0, {},
                          box("hdlr", std::string(24, '\0')) + full("stsz", 0, {100, k80M}))) +
             mdat,
         false},
        {"a movie header kept in a free box",
         box("free", full("mvhd", 0, {0, 0, 0, 0}) + full("stsz", 0, {100, k80M})) + mdat, false},
        {"a compressed movie header", box("moov", box("cmov", std::string(32, '\0'))) + mdat,
         false},
        {"a fragment run of 80 million samples with no fields",
         ftyp + box("moof", box("traf", full("trun", 0, {k80M}))) + mdat, false},
        {"a fragment run of 2 samples with their sizes",
         ftyp + box("moof", box("traf", full("trun", 0x200, {2, 100, 100}))) + mdat, true},
        {"a fragment run declaring more sizes than it holds",
         ftyp + box("moof", box("traf", full("trun", 0x200, {1000, 100}))) + mdat, false},
    };
    const struct {
        const char *type;
        std::vector<uint32_t> head;  // version/flags excluded
        size_t entry_words;
    } tables[] = {{"stco", {1000}, 1},   {"co64", {1000}, 2}, {"stss", {1000}, 1},
                  {"stps", {1000}, 1},   {"stts", {1000}, 2}, {"ctts", {1000}, 2},
                  {"stsc", {1000}, 3},   {"elst", {1000}, 3}, {"sbgp", {0, 1000}, 2},
                  {"stsz", {0, 1000}, 1}};
    for (const auto &t : tables)
        cases.push_back(
            {t.type, ftyp + movie("vide", full(t.type, 0, t.head, words(t.entry_words, 1))) + mdat,
             false});
    // One sample per byte of the file: as many as it has bytes, and one more.
    const auto declaring_file = [&](uint32_t samples) {
        return ftyp + movie("vide", declaring_stbl(samples)) + mdat;
    };
    const uint32_t bytes = uint32_t(declaring_file(0).size());
    cases.push_back(
        {"constant-size samples: as many as the file has bytes", declaring_file(bytes), true});
    cases.push_back({"constant-size samples: one more than the file has bytes",
                     declaring_file(bytes + 1), false});
    // Uncompressed sound: 10 million samples of 4 bytes in 10000 chunks, which
    // the demuxer indexes by chunk. The same tables in a video track index
    // every sample.
    const uint32_t samples = 10000000, chunks = 10000;
    const std::string pcm =
        full("stts", 0, {1, samples, 1}) + full("stsc", 0, {1, 1, samples / chunks, 1}) +
        full("stsz", 0, {4, samples}) + full("stco", 0, {chunks}, words(chunks, 0));
    cases.push_back(
        {"uncompressed sound indexed by chunk", ftyp + movie("soun", pcm) + mdat, true});
    cases.push_back({"the same tables in a video track", ftyp + movie("vide", pcm) + mdat, false});
    return cases;
}

TEST(TableBudget, RefusesTablesDeclaringMoreThanTheFileHolds) {
    int n = 0;
    for (const Stream stream : {Stream::kUnread, Stream::kBuffered})
        for (const TableCase &c : table_cases())
            EXPECT_EQ(
                tables_fit("case" + std::to_string(n++) + ".mp4", c.bytes, "mov", nullptr, stream),
                c.fits)
                << c.what << (stream == Stream::kBuffered ? ", after the probe" : "");
}

TEST(TableBudget, OnlyFilesReadAsMp4AreWalked) {
    // Tables that refuse the file as MP4 mean nothing to another demuxer,
    // which then gets the file unread.
    const std::string declaring = movie("vide", declaring_stbl(k80M)) + box("mdat", "");
    ASSERT_FALSE(tables_fit("declaring.mp4", declaring));
    for (const char *demuxer : {"matroska", "avi", "mpeg", "h264"}) {
        int64_t buffered_to = -1;
        EXPECT_TRUE(tables_fit("declaring.mp4", declaring, demuxer, &buffered_to)) << demuxer;
        EXPECT_EQ(buffered_to, 0) << demuxer << ": nothing was read";
    }
}

TEST(TableBudget, AtMostTheSampleBudgetInAFileBigEnoughForMore) {
    const uint64_t max = budget::kMaxSamples;
    const std::string mdat = box("mdat", std::string(max + 1024, '\0'));
    for (const Stream stream : {Stream::kUnread, Stream::kBuffered}) {
        EXPECT_TRUE(tables_fit("at_budget.mp4", movie("vide", declaring_stbl(uint32_t(max))) + mdat,
                               "mov", nullptr, stream));
        // The movie box after the data, past what the probe buffered.
        EXPECT_FALSE(tables_fit("over_budget.mp4",
                                mdat + movie("vide", declaring_stbl(uint32_t(max + 1))), "mov",
                                nullptr, stream));
    }
}

TEST(TableBudget, TheRefusalSaysWhatTheTablesDeclare) {
    const std::string ftyp = box("ftyp", "isom" + be32(512) + "isomiso2");
    const struct {
        std::string bytes;
        const char *says;
    } cases[] = {
        {ftyp + movie("vide", declaring_stbl(k80M)) + box("mdat", std::string(100, '\0')),
         "declare 80.0 M samples in a file of"},
        {ftyp + movie("vide", full("stco", 0, {1000}, words(1, 1))),
         "a 'stco' table of 1000 entries in 4 bytes"},
        {box("moov", box("cmov", std::string(32, '\0'))), "movie header is compressed"},
    };
    for (const auto &c : cases) {
        const budget::HeaderCheck check = header_check("says.mp4", c.bytes);
        EXPECT_TRUE(mentions(check.refusal, c.says)) << check.refusal;
    }
    const uint32_t over = uint32_t(budget::kMaxSamples + 1);
    const budget::HeaderCheck check =
        header_check("over_budget_says.mp4", movie("vide", declaring_stbl(over)) +
                                                 box("mdat", std::string(over + 64, '\0')));
    EXPECT_TRUE(mentions(check.refusal, "declare 9.5 M samples; this library reads at most 9.5 M"))
        << check.refusal;
}

// A movie whose track 1 is fragmented: `fragments` follow the movie box,
// each a movie fragment and its media data.
std::string fragmented_movie(const std::string &after_movie, const std::string &fragments) {
    const std::string ftyp = box("ftyp", "iso6" + be32(512) + "iso6mp41");
    const std::string tkhd = full("tkhd", 0, {0, 0, 1, 0, 0});  // times, track ID 1
    const std::string hdlr = full("hdlr", 0, {0}, std::string("vide") + std::string(12, '\0'));
    const std::string trak =
        box("trak", tkhd + box("mdia", hdlr + box("minf", box("stbl", ordinary_stbl()))));
    return ftyp + box("moov", trak + box("mvex", full("trex", 0, {1, 1, 0, 0, 0}))) + after_movie +
           fragments;
}

// A fragment of `samples` without per-sample fields, and its data.
std::string fragment(uint32_t samples) {
    return box("moof", box("traf", full("trun", 0, {samples}))) +
           box("mdat", std::string(200, '\0'));
}

// A segment index of `track` whose one reference covers `bytes` after it.
std::string segment_index(uint32_t track, uint32_t bytes) {
    // Version/flags, track, timescale, earliest time, first offset,
    // reserved and count, the reference (size, duration, SAP).
    return full("sidx", 0, {track, 1000, 0, 0, 1}, be32(bytes) + be32(1000) + be32(0x90000000));
}

TEST(TableBudget, FragmentsACompleteSegmentIndexCoversAreNotCounted) {
    // The demuxer's open reads the first fragment and stops at its data.
    const std::string fragments = fragment(2) + fragment(k80M);
    const uint32_t covered = uint32_t(fragments.size());
    // The fragment index ends with its own size (mfro).
    const std::string mfra = box("mfra", full("mfro", 0, {24}));
    struct Case {
        const char *what;
        std::string bytes;
        bool fits;
    } cases[] = {
        {"indexed to the end", fragmented_movie(segment_index(1, covered), fragments), true},
        {"indexed to a fragment index at the end",
         fragmented_movie(segment_index(1, covered), fragments + mfra), true},
        {"not indexed", fragmented_movie("", fragments), false},
        {"indexed one byte short of the end",
         fragmented_movie(segment_index(1, covered - 1), fragments), false},
        {"indexed for a track the movie does not have",
         fragmented_movie(segment_index(2, covered), fragments), false},
        {"indexed, but the large fragment comes first",
         fragmented_movie(segment_index(1, covered), fragment(k80M) + fragment(2)), false},
    };
    for (const Case &c : cases) EXPECT_EQ(tables_fit("indexed.mp4", c.bytes), c.fits) << c.what;
}

TEST(TableBudget, VetsTheTablesAndTheRefillAtEachFragment) {
    // The tables of an ordinary movie, and FFmpeg's 32 KiB refill at each of
    // the four top-level boxes.
    const std::string ftyp = box("ftyp", "isom" + be32(512) + "isomiso2");
    const std::string plain = ftyp + movie("vide", ordinary_stbl()) + box("mdat", "x");
    const budget::HeaderCheck one = header_check("vetted.mp4", plain);
    ASSERT_TRUE(one.fits());
    EXPECT_GE(one.vetted_bytes, int64_t(ordinary_stbl().size() - 4 * 8) + 3 * (32 << 10));
    // A hundred fragments more: a refill at each of their 200 boxes.
    std::string fragments;
    for (int i = 0; i < 100; ++i) fragments += fragment(2);
    const budget::HeaderCheck many = header_check("vetted_fragments.mp4", plain + fragments);
    ASSERT_TRUE(many.fits());
    EXPECT_GE(many.vetted_bytes - one.vetted_bytes, 200 * (32 << 10));
    // Behind a complete index only the first fragment is read.
    const budget::HeaderCheck indexed =
        header_check("vetted_indexed.mp4",
                     fragmented_movie(segment_index(1, uint32_t(fragments.size())), fragments));
    ASSERT_TRUE(indexed.fits());
    EXPECT_LT(indexed.vetted_bytes, 10 * (96 << 10));
}

// ---- Matroska attachments ----------------------------------------------------

// An EBML element: its ID's bytes, an 8-byte size (or the unknown size) and
// its payload, of which only `written` bytes are given (the rest is left to a
// hole in the file).
std::string ebml(const std::string &id, const std::string &payload, uint64_t size) {
    std::string s = id + '\x01';
    for (int shift = 48; shift >= 0; shift -= 8) s += char(size >> shift);
    return s + payload;
}
std::string ebml(const std::string &id, const std::string &payload) {
    return ebml(id, payload, payload.size());
}
const std::string kUnknown = std::string("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8);
const std::string kSegmentId = "\x18\x53\x80\x67", kClusterId = "\x1F\x43\xB6\x75",
                  kAttachmentsId = "\x19\x41\xA4\x69", kSeekHeadId = "\x11\x4D\x9B\x74";

std::string ebml_header() { return ebml("\x1A\x45\xDF\xA3", ebml("\x42\x82", "matroska")); }

// A seek head entry: the element's ID and its position in the segment.
std::string seek(const std::string &id, uint64_t position) {
    std::string pos;
    for (int shift = 56; shift >= 0; shift -= 8) pos += char(position >> shift);
    return ebml("\x4D\xBB", ebml("\x53\xAB", id) + ebml("\x53\xAC", pos));
}

TEST(AttachmentBudget, CountsWhatTheDemuxerReadsWhileOpening) {
    const int64_t max = budget::kMaxAttachmentBytes;
    const std::string cluster = ebml(kClusterId, std::string(64, '\0'));
    const std::string start = ebml_header() + kSegmentId + kUnknown;
    struct Case {
        const char *what;
        std::string bytes;  // the attachments' payload is left to the hole at the end
        int64_t attachments;
        bool fits;
        bool vetted;  // their bytes are vetted
    };
    // A seek head of 43 bytes, first in the segment, then a cluster: the
    // attachments come after it.
    const auto seek_head = [&](uint64_t at) { return ebml(kSeekHeadId, seek(kAttachmentsId, at)); };
    const size_t after = seek_head(0).size() + cluster.size();
    const std::string second_head = ebml(kSeekHeadId, seek(kSeekHeadId, after));
    Case cases[] = {
        {"the most, before the first cluster", start + ebml(kAttachmentsId, "", max), max, true,
         true},
        {"a byte more", start + ebml(kAttachmentsId, "", max + 1), max + 1, false, false},
        {"after the first cluster, and no seek head",
         start + cluster + ebml(kAttachmentsId, "", max + 1), max + 1, true, false},
        {"after the first cluster, where a seek head points",
         start + seek_head(after) + cluster + ebml(kAttachmentsId, "", max + 1), max + 1, false,
         false},
        {"where a seek head points that a seek head points to",
         start + ebml(kSeekHeadId, seek(kSeekHeadId, second_head.size() + cluster.size())) +
             cluster +
             ebml(kSeekHeadId, seek(kAttachmentsId, 2 * second_head.size() + 2 * cluster.size())) +
             cluster + ebml(kAttachmentsId, "", max + 1),
         max + 1, false, false},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const budget::HeaderCheck check =
            header_check("attachments.mkv", c.bytes, "matroska", nullptr, Stream::kUnread,
                         c.bytes.size() + uint64_t(c.attachments));
        EXPECT_EQ(check.fits(), c.fits) << check.refusal;
        if (!c.fits) {
            EXPECT_TRUE(mentions(check.refusal, "attachments take 128.0 MiB")) << check.refusal;
        }
        if (c.vetted) {
            EXPECT_GE(check.vetted_bytes, c.attachments);
        } else {
            EXPECT_LT(check.vetted_bytes, 1 << 20);
        }
    }
}

// ---- AVI headers -----------------------------------------------------------------

using crafted::le32;

// A chunk whose size field says `declared`, followed by `payload`.
std::string chunk(const char *tag, const std::string &payload, uint32_t declared) {
    return std::string(tag, 4) + le32(declared) + payload;
}
std::string chunk(const char *tag, const std::string &payload) {
    return chunk(tag, payload, uint32_t(payload.size()));
}
std::string list(const char *type, const std::string &chunks, uint32_t declared) {
    return chunk("LIST", std::string(type, 4) + chunks, declared);
}
std::string list(const char *type, const std::string &chunks) {
    return list(type, chunks, uint32_t(chunks.size() + 4));
}

// A RIFF AVI file: its header list with one stream list (declaring its true
// size unless `stream_declared` says otherwise), what follows the header and a
// small data list.
std::string avi(const std::string &stream, const std::string &after = "",
                uint32_t stream_declared = 0) {
    const std::string strl =
        stream_declared ? list("strl", stream, stream_declared) : list("strl", stream);
    const std::string hdrl = list("hdrl", chunk("avih", std::string(56, '\0')) + strl);
    const std::string body = "AVI " + hdrl + after + list("movi", chunk("00dc", "abcd"));
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

// The same file with a data list declaring no size.
std::string data_to_end(std::string avi) {
    crafted::put_le32(avi, avi.find("movi") - 4, 0);
    return avi;
}

bool avi_fits(const std::string &name, const std::string &bytes) {
    return tables_fit(name, bytes, "avi");
}

TEST(AviHeaderBudget, RefusesChunksTheDemuxerAllocatesBeyondTheFile) {
    const std::string strh = chunk("strh", "vids" + std::string(52, '\0'));
    const std::string strf = chunk("strf", std::string(40, '\0'));
    const std::string info = list("INFO", chunk("ISFT", "Lavf59.27.100\0"));
    const uint32_t k1700M = 1700000000, k2G = 0x7FFFFF00;
    // What may follow the data list: an index of one entry, a chunk of
    // another kind and an INFO list with an entry declaring 1.7 GB.
    const std::string index = chunk("idx1", "00dc" + std::string(12, '\0'));
    const std::string junk = chunk("JUNK", "junk");
    const std::string big_info = list("INFO", chunk("ISFT", "Lavf", k1700M), k1700M + 12);
    // A stream name up to the end of the file: exactly the bytes left, and
    // one more.
    const auto named = [&](uint32_t declared) {
        return avi(strh + strf + chunk("strn", "name", declared));
    };
    const std::string layout = named(0);
    const uint32_t left = uint32_t(layout.size() - (layout.find("strn") + 8));
    ASSERT_EQ(left % 2, 0u) << "an even size, which has no padding byte";
    struct Case {
        const char *what;
        std::string bytes;
        bool fits;
    } cases[] = {
        {"an ordinary header with a stream name and an INFO list",
         avi(strh + strf + chunk("strn", "name"), info), true},
        {"a stream name declaring 1.7 GB", avi(strh + strf + chunk("strn", "name", k1700M)), false},
        {"a stream name declaring exactly the bytes left in the file", named(left), true},
        {"a stream name declaring one byte more than is left", named(left + 1), false},
        {"the same before any stream header (read as an unknown chunk)",
         avi(chunk("strn", "name", k1700M) + strh + strf), true},
        {"a stream name after the data list", avi(strh + strf) + chunk("strn", "name", k1700M),
         true},
        {"set-up data in a list declaring 512 MiB",
         avi(strh + strf + chunk("strd", "data", k1700M), "", 512u << 20), false},
        {"set-up data declaring 1.7 GB, cut to the end of its list inside the file",
         avi(strh + strf + chunk("strd", std::string(64, '\0'), k1700M)), true},
        {"codec set-up in a list declaring 512 MiB",
         avi(strh + chunk("strf", std::string(40, '\0'), k1700M), "", 512u << 20), false},
        {"an INFO entry declaring 2 GB in a list declaring as much",
         avi(strh + strf, list("INFO", chunk("ISFT", "Lavf", k2G), k2G + 12)), false},
        {"an INFO entry larger than its list (the demuxer gives the list up)",
         avi(strh + strf, list("INFO", chunk("ISFT", "Lavf", k2G))), true},
        {"an index and an INFO list after the data list", avi(strh + strf) + index + info, true},
        {"an INFO entry declaring 1.7 GB after the data list", avi(strh + strf) + big_info, false},
        {"the same behind an index", avi(strh + strf) + index + big_info, false},
        {"the same behind a chunk of another kind", avi(strh + strf) + junk + big_info, false},
        {"the same behind an index and a chunk of another kind (the demuxer stops there)",
         avi(strh + strf) + index + junk + big_info, true},
        {"the same behind an index of less than one entry and a chunk of another kind",
         avi(strh + strf) + chunk("idx1", "00dc0000") + junk + big_info, false},
        {"the same in a list declaring less than its type (older demuxers read on)",
         avi(strh + strf) + list("INFO", chunk("ISFT", "Lavf", k1700M), 2), false},
        {"the same where the data list runs to the end of the file (declares no size)",
         data_to_end(avi(strh + strf) + big_info), true},
        {"a file cut inside its data", avi(strh + strf + chunk("strn", "name"), info), true},
    };
    // The last case: everything after the first byte of the data's payload goes.
    std::string &cut = cases[std::size(cases) - 1].bytes;
    cut.resize(cut.size() - 3);
    int n = 0;
    for (const Stream stream : {Stream::kUnread, Stream::kBuffered})
        for (const Case &c : cases) {
            const budget::HeaderCheck check =
                header_check("avi" + std::to_string(n++) + ".avi", c.bytes, "avi", nullptr, stream);
            EXPECT_EQ(check.fits(), c.fits) << c.what;
            if (!c.fits) {
                EXPECT_TRUE(mentions(check.refusal, "past the end of the file")) << c.what;
            }
        }
}

// What the check refuses, FFmpeg does not open either: it fails on the chunk,
// after allocating for it (64 MiB here, zero-filled for the INFO entry).
TEST(AviHeaderBudget, RefusesOnlyWhatFfmpegFailsOn) {
    const std::string src = media::make("budget_small.avi",
                                        "-f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 "
                                        "-metadata:s:v title=clip");
    const std::string ok = files::read_bytes(src);
    ASSERT_TRUE(avi_fits("ordinary.avi", ok));
    const uint32_t k64M = 64u << 20;
    for (const char *tag : {"strn", "ISFT"}) {
        SCOPED_TRACE(tag);
        std::string f = ok;
        const size_t at = f.find(tag);
        ASSERT_NE(at, std::string::npos);
        crafted::put_le32(f, at + 4, k64M);
        if (std::string(tag) == "ISFT") crafted::put_le32(f, at - 8, k64M + 16);  // its list
        const std::string name = std::string("declaring_") + tag + ".avi";
        EXPECT_FALSE(avi_fits(name, f));
        int status = 0;
        media::run(
            "ffprobe -v quiet " + media::sh_quote(files::scratch_dir("budget_tables") + "/" + name),
            &status);
        EXPECT_NE(status, 0) << "ffprobe opens the file the check refuses";
    }
}

}  // namespace
