// An output whose disk fills: every write that fails reaches the caller. A
// disk that fills with the last bytes (the muxer's index or movie box, the
// last buffer) makes FFM_easyCleanup fail with the write line; one that
// fills on the way makes FFM_easyTransCode and FFM_easyWriteVideoFrame fail.
// Each output is first written in full to learn its length; the disk then
// fills that many bytes in, less some (tests/support/full_disk.h).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/ffm_object.h"
#include "tests/engine/encode_job.h"
#include "tests/support/clips.h"
#include "tests/support/files.h"
#include "tests/support/full_disk.h"
#include "tests/support/media.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

const char kWriteLine[] = " prvFFM_ENC_WriteVideoFrame,656: Error while writing video frame \n";

// The results of one output's calls, from the child's exit status.
struct Results {
    int32_t transcode = -1;  // FFM_easyTransCode
    int32_t writes = -1;     // FFM_easyWriteVideoFrame calls that failed
    int32_t cleanup = -1;    // FFM_easyCleanup
};

int encode(int32_t transcode, int32_t writes, int32_t cleanup) {
    return transcode | (cleanup << 1) | (writes << 2);
}

Results decode(int status) { return {status & 1, status >> 2, (status >> 1) & 1}; }

// The 60-picture source through the transcode loop into `path`, at a size
// and quality that make more than two of the byte stream's buffers (256 KiB).
int loop_into(const std::string &path) {
    enc::Job job;
    job.input = clips::long_encode_source();
    job.output = path;
    job.rec = enc::record(640, 480, 1);
    media::EasyObj obj = enc::prepare(job);
    const int32_t t = FFM_easyTransCode(obj.get());
    return encode(t, 0, FFM_easyCleanup(obj.release()));
}

// The plain source as it is: a small output.
int small_loop_into(const std::string &path) {
    enc::Job job;
    job.input = clips::encode_source();
    job.output = path;
    media::EasyObj obj = enc::prepare(job);
    const int32_t t = FFM_easyTransCode(obj.get());
    return encode(t, 0, FFM_easyCleanup(obj.release()));
}

// Twenty pictures of the caller's own into `path`: noise, which the
// encoder cannot make small.
int own_pictures_into(const std::string &path) {
    enc::Job job;
    job.output = path;
    job.transcode = 0;
    job.rec = enc::record(320, 240, 1);
    media::EasyObj obj = enc::prepare(job);
    const int32_t t = FFM_easyTransCode(obj.get());
    int32_t failed = 0;
    std::vector<uint8_t> picture(320 * 240 * 3 / 2);
    uint32_t seed = 12345;
    for (int i = 0; i < 20; ++i) {
        for (uint8_t &b : picture) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(seed >> 24);
        }
        failed += FFM_easyWriteVideoFrame(obj.get(), picture.data(),
                                          static_cast<int32_t>(picture.size()));
    }
    return encode(t, failed, FFM_easyCleanup(obj.release()));
}

struct Writer {
    const char *what;
    int (*run)(const std::string &path);
};
const Writer kSmallWriters[] = {{"the loop", small_loop_into}, {"own pictures", own_pictures_into}};
const Writer kLargeWriters[] = {{"the loop", loop_into}, {"own pictures", own_pictures_into}};
const char *const kContainers[] = {"out.mp4", "out.avi", "out.mkv"};

class FullDisk : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { av_log_set_level(AV_LOG_QUIET); }

    // The length of the whole output, written without a limit.
    static uint64_t full_length(const Writer &w, const std::string &path, int64_t at_least) {
        EXPECT_EQ(w.run(path), 0);
        const int64_t n = files::size(path);
        EXPECT_GT(n, at_least);
        return static_cast<uint64_t>(n);
    }
};

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l + "\n");
    return out;
}

// The disk fills within the output's last bytes: only the release, which
// writes them, can tell, and it does.
TEST_F(FullDisk, FillingWithTheLastBytesFailsTheRelease) {
    for (const Writer &w : kSmallWriters)
        for (const char *name : kContainers)
            for (uint64_t short_by : {1, 3000}) {
                SCOPED_TRACE(std::string(w.what) + ", " + name + ", " + std::to_string(short_by) +
                             " bytes short");
                const std::string d = files::scratch_dir("full_disk_end");
                const uint64_t length = full_length(w, d + "/whole_" + name, 4096);
                const std::string path = d + "/" + name;
                const full_disk::Ran r =
                    full_disk::with_file_limit(length - short_by, [&] { return w.run(path); });
                const Results got = decode(r.status);
                EXPECT_EQ(got.transcode, 0);
                EXPECT_EQ(got.writes, 0) << "the pictures were still in the buffer";
                EXPECT_EQ(got.cleanup, 1);
                EXPECT_EQ(r.err, kWriteLine);
                EXPECT_EQ(files::size(path), static_cast<int64_t>(length - short_by));
            }
}

// The byte stream writes the file in buffers of 256 KiB, and the muxers of
// MP4 and AVI write as the pictures come (Matroska keeps a whole cluster).
constexpr int64_t kStreamBuffer = 262144;

// The disk fills after the first buffer: the pictures after that are lost,
// each with its line, and the calls that lose them fail; so does the
// release.
TEST_F(FullDisk, FillingOnTheWayFailsTheWritesAndTheRelease) {
    for (const Writer &w : kLargeWriters)
        for (const char *name : {"out.mp4", "out.avi"}) {
            SCOPED_TRACE(std::string(w.what) + ", " + name);
            const std::string d = files::scratch_dir("full_disk_way");
            full_length(w, d + "/whole_" + name, 2 * kStreamBuffer);
            const std::string path = d + "/" + name;
            const full_disk::Ran r = full_disk::with_file_limit(kStreamBuffer + kStreamBuffer / 8,
                                                                [&] { return w.run(path); });
            const Results got = decode(r.status);
            const std::vector<std::string> lines = lines_of(r.err);
            ASSERT_GE(lines.size(), 2u) << r.err;
            for (const std::string &l : lines) EXPECT_EQ(l, kWriteLine);
            if (w.run == loop_into) {
                EXPECT_EQ(got.transcode, 1);
            } else {
                EXPECT_EQ(got.transcode, 0) << "the output opened";
                EXPECT_GE(got.writes, 1);
                EXPECT_EQ(static_cast<size_t>(got.writes), lines.size() - 1)
                    << "one line for each write that failed, and the release's";
            }
            EXPECT_EQ(got.cleanup, 1);
        }
}

// A real full file system: a tmpfs whose last page the output does not get.
TEST_F(FullDisk, AFullFileSystemFailsTheRelease) {
    const Writer &w = kSmallWriters[0];
    for (const char *name : kContainers) {
        SCOPED_TRACE(name);
        const uint64_t length =
            full_length(w, files::scratch_dir("full_disk_tmpfs_whole") + "/" + name, 4096);
        const full_disk::Tmpfs disk("full_disk_tmpfs", full_disk::tmpfs_filled_at_end(length));
        if (!disk.mounted()) GTEST_SKIP() << disk.why();
        const std::string path = disk.dir() + "/" + name;
        testing::internal::CaptureStderr();
        const Results got = decode(w.run(path));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(got.transcode, 0);
        EXPECT_EQ(got.cleanup, 1);
        EXPECT_EQ(err, kWriteLine);
        EXPECT_LT(files::size(path), static_cast<int64_t>(length));
    }
}

}  // namespace
