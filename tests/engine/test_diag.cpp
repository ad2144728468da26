// The library's printed lines, all of them through one module: their exact
// texts and streams as a sink receives them, the C runtime's streams when no
// sink is set, and FFmpeg's failures on FFmpeg's log with FFmpeg's text.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine/ffm_diag.h"
#include "ffm/ffm_easy.h"
#include "tests/support/easy_obj.h"
#include "tests/support/files.h"
#include "tests/support/media.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace {

namespace diag = ffm::diag;

// Compared whole, so a test fails on the wrong stream as well as on the wrong text.
struct Line {
    diag::Stream stream;
    std::string text;
    bool operator==(const Line &o) const { return stream == o.stream && text == o.text; }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. PrintToString quotes
// and escapes the text, so a missing space or newline at its end can be seen.
void PrintTo(const Line &l, std::ostream *os) {
    *os << (l.stream == diag::Stream::out ? "out: " : "err: ") << testing::PrintToString(l.text);
}

// Collects the lines sent to it while it is the sink.
class Recorder {
  public:
    // Installs itself on construction and puts the previous sink back on destruction, so recorders
    // must end in the reverse order of their creation. The sink holds this object's address: a
    // copied or moved Recorder would leave it pointing at the old one.
    Recorder() : sink_{&Recorder::write, this}, before_(diag::set_sink(&sink_)) {}
    ~Recorder() { diag::set_sink(before_); }
    const std::vector<Line> &lines() const { return lines_; }

  private:
    // Static because the sink takes a plain function pointer; `user` brings the object back. The
    // text is copied into a std::string, so `line` need not outlive the call.
    static void write(diag::Stream stream, const char *line, void *user) {
        static_cast<Recorder *>(user)->lines_.push_back({stream, line});
    }
    // Must stay declared before before_: members are initialised in this order, and set_sink() is
    // to receive a sink that is already filled in.
    diag::Sink sink_;
    const diag::Sink *before_;
    std::vector<Line> lines_;
};

// The call is kept as a function so that both the test with a sink and the one without can replay
// it and expect the same line.
struct Printed {
    const char *what;
    std::function<void()> print;
    Line line;
};

const diag::Stream kOut = diag::Stream::out;
const diag::Stream kErr = diag::Stream::err;
using diag::Enc;

// The texts are compared byte for byte, including the leading space of the numbered lines and the
// space before some newlines. A changed text in the library has to be changed here too.
const std::vector<Printed> &every_line() {
    static const std::vector<Printed> all = {
        {"input size", [] { diag::input_size(-5); }, {kOut, "obj->totalfilesize = -5\n"}},
        {"empty input",
         [] { diag::input_empty("dir/a b.mp4"); },
         {kOut, "FFM_easySetOpt: Input file [dir/a b.mp4] can not be empty!\n"}},
        {"unsupported codec", [] { diag::unsupported_codec(); }, {kErr, "Unsupported codec!\n"}},
        {"361",
         [] { diag::print(Enc::alloc_stream); },
         {kErr, " prvFFM_ENC_AddVideoStream,361: Could not alloc stream \n"}},
        {"517",
         [] { diag::print(Enc::no_output_format); },
         {kErr, " prvFFM_ENC_Open,517: Could not find suitable output format \n"}},
        {"524", [] { diag::print(Enc::memory); }, {kErr, " prvFFM_ENC_Open,524: Memory error \n"}},
        {"542",
         [] { diag::print(Enc::invalid_parameters); },
         {kErr, " prvFFM_ENC_Open,542: Invalid output format parameters \n"}},
        {"553",
         [] { diag::print(Enc::codec_not_found); },
         {kErr, " prvFFM_ENC_Open,553: codec not found \n"}},
        {"559",
         [] { diag::print(Enc::codec_open); },
         {kErr, " prvFFM_ENC_Open,559: could not open codec \n"}},
        {"578",
         [] { diag::print(Enc::video_buffer); },
         {kErr, " prvFFM_ENC_Open,578: failed to allocate video buffer. \n"}},
        {"589",
         [] { diag::print(Enc::alloc_picture); },
         {kErr, " prvFFM_ENC_Open,589: Could not allocate picture \n"}},
        {"596",
         [] { diag::print(Enc::open_file, "out dir/x.avi"); },
         {kErr, " prvFFM_ENC_Open,596: Could not open <out dir/x.avi>. \n"}},
        {"600",
         [] { diag::print(Enc::write_header); },
         {kErr, " prvFFM_ENC_Open,600: Could not write header \n"}},
        {"656",
         [] { diag::print(Enc::write_frame); },
         {kErr, " prvFFM_ENC_WriteVideoFrame,656: Error while writing video frame \n"}},
    };
    return all;
}

TEST(Diag, EveryLineReachesTheSinkExactly) {
    for (const Printed &p : every_line()) {
        SCOPED_TRACE(p.what);
        // A new recorder for each entry, so its lines hold what this one call printed and nothing
        // from the entry before.
        Recorder rec;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        p.print();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the sink takes it all";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Comparing with a one-element vector also checks that the text arrives in a single call
        // and not in pieces.
        EXPECT_EQ(rec.lines(), std::vector<Line>{p.line});
    }
}

// No Recorder here: the test relies on those of other tests having restored the state without a
// sink.
TEST(Diag, WithoutASinkLinesGoToTheCRuntimesStreams) {
    for (const Printed &p : every_line()) {
        SCOPED_TRACE(p.what);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        p.print();
        // Both captures are collected in each round, even the one expected to be empty, because
        // GoogleTest allows only one open capture per stream and would abort at the next round's
        // start.
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(out, p.line.stream == kOut ? p.line.text : "");
        EXPECT_EQ(err, p.line.stream == kErr ? p.line.text : "");
    }
}

TEST(Diag, LongLinesAreWhole) {
    // With the 48 characters around it the line is 648 long, so formatting through a 512-byte
    // buffer would cut it.
    const std::string path(600, 'p');
    Recorder rec;
    diag::input_empty(path.c_str());
    ASSERT_EQ(rec.lines().size(), 1u);
    EXPECT_EQ(rec.lines()[0].text, "FFM_easySetOpt: Input file [" + path + "] can not be empty!\n");
}

// The lines of a real call, in their order: option 0 on an empty file.
TEST(Diag, OptionZeroOnAnEmptyFileSendsBothNotices) {
    const std::string path = files::scratch_dir("diag_empty") + "/empty.avi";
    files::write_file(path, "");
    // Created before the recorder, so that only lines from the option call are collected.
    media::EasyObj obj(FFM_easyInit());
    Recorder rec;
    EXPECT_EQ(
        FFM_easySetOpt(obj.get(), FFM_OPT_INPUT_FILE, reinterpret_cast<intptr_t>(path.c_str())), 1);
    // The size is reported before the file is refused, so the order of the two lines is part of
    // the check.
    const std::vector<Line> want = {
        {kOut, "obj->totalfilesize = 0\n"},
        {kOut, "FFM_easySetOpt: Input file [" + path + "] can not be empty!\n"}};
    EXPECT_EQ(rec.lines(), want);
}

// ---- FFmpeg's failures on FFmpeg's log -----------------------------------------

struct LogLine {
    int level;
    std::string text;
};
// FFmpeg's log callback has no user pointer, so the list is reached through this global. It points
// at a local of the test and is null outside it, which makes keep_log drop the message.
std::vector<LogLine> *g_log = nullptr;

// FFmpeg leaves filtering by level to the callback. This one does not filter, so an unexpected
// message at another level would show up in the count.
void keep_log(void *avcl, int level, const char *fmt, va_list args) {
    if (!g_log) return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(avcl, level, fmt, args, line, sizeof line, &prefix);
    g_log->push_back({level, line});
}

TEST(Diag, FfmpegFailuresGoToFfmpegsLogWithTheirText) {
    // One code made from errno, one of FFmpeg's own and one that neither defines.
    EXPECT_EQ(diag::error_text(AVERROR(ENOENT)), "No such file or directory");
    EXPECT_EQ(diag::error_text(AVERROR_EOF), "End of file");
    EXPECT_FALSE(diag::error_text(-123456789).empty()) << "an unknown code has a text too";

    std::vector<LogLine> log;
    g_log = &log;
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(keep_log);
    Recorder rec;
    // The code passed in comes back unchanged, so a caller can log a failure and return it in one
    // expression.
    EXPECT_EQ(diag::ffmpeg_failed(nullptr, AV_LOG_ERROR, "opening the input", AVERROR(ENOENT)),
              AVERROR(ENOENT));
    diag::ffmpeg_failed(nullptr, AV_LOG_WARNING, "decoding a packet", AVERROR_INVALIDDATA);
    // Undone before the first ASSERT, which would leave the test at once: the callback and level
    // are global to the process, and g_log would point at a destroyed vector.
    av_log_set_callback(av_log_default_callback);
    av_log_set_level(level);
    g_log = nullptr;

    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].level, AV_LOG_ERROR);
    EXPECT_EQ(log[0].text, "opening the input: No such file or directory\n");
    EXPECT_EQ(log[1].level, AV_LOG_WARNING);
    EXPECT_EQ(log[1].text, "decoding a packet: Invalid data found when processing input\n");
    EXPECT_TRUE(rec.lines().empty()) << "FFmpeg's log is not the library's lines";
}

}  // namespace
