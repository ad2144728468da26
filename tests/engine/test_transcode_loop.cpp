// The transcode loop as it runs: the progress callback once per picture in
// every rotation mode, a callback that tries to change the running loop, a
// transcode that outlasts one call's budget, the loop's switches and its edge
// cases.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/ffm_budget.h"
#include "engine/ffm_object.h"
#include "platform/ffm_platform.h"
#include "tests/engine/encode_job.h"
#include "tests/support/clips.h"
#include "tests/support/engine_access.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/streams.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

using enc::Transcode;

// ---- Progress ---------------------------------------------------------------

struct Call {
    FFM_EasyObj *obj;
    int32_t pos, total;
    intptr_t user;
};

// The progress calls of one transcode (first_cb), and those of the callback
// that first_cb puts in its own place after `replace_after` calls.
struct Recorder {
    std::vector<Call> first, second;
    size_t replace_after = 0;  // 0: never

    Recorder();
    // Sets up `job` with first_cb reporting `user`.
    media::EasyObj prepare(const enc::Job &job, intptr_t user);
};

Recorder *g_recorder = nullptr;
Recorder::Recorder() { g_recorder = this; }

int32_t FFM_CALL second_cb(FFM_EasyObj *obj, int32_t pos, int32_t total, intptr_t user) {
    g_recorder->second.push_back({obj, pos, total, user});
    return 1;  // ignored
}

int32_t FFM_CALL first_cb(FFM_EasyObj *obj, int32_t pos, int32_t total, intptr_t user) {
    Recorder &r = *g_recorder;
    r.first.push_back({obj, pos, total, user});
    if (r.first.size() == r.replace_after) FFM_ProcessNotify(obj, second_cb, 77);
    return 0;
}

media::EasyObj Recorder::prepare(const enc::Job &job, intptr_t user) {
    media::EasyObj obj = enc::prepare(job);
    EXPECT_EQ(FFM_ProcessNotify(obj.get(), first_cb, user), 0);
    return obj;
}

// The turned and the unturned loop each report once per picture.
class ProgressInEachMode : public Transcode, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ProgressInEachMode, OncePerPictureWithItsArguments) {
    Recorder rec;
    enc::Job job = enc::from_source("progress_mode" + std::to_string(GetParam()));
    job.rotate = GetParam();
    media::EasyObj obj = rec.prepare(job, 1234);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);

    const int64_t size = files::size(clips::encode_source());
    ASSERT_EQ(rec.first.size(), static_cast<size_t>(clips::kEncodeFrames));
    int32_t last = 0;
    for (const Call &c : rec.first) {
        EXPECT_EQ(c.obj, obj.get());
        EXPECT_EQ(c.total, size);
        EXPECT_EQ(c.user, 1234);
        // After the picture was read: some input is always in.
        EXPECT_GT(c.pos, 0);
        EXPECT_LE(c.pos, c.total);
        EXPECT_GE(c.pos, last);
        last = c.pos;
    }
    EXPECT_TRUE(rec.second.empty());
    obj.reset();
    EXPECT_EQ(media::count_frames(job.output), clips::kEncodeFrames);
}

INSTANTIATE_TEST_SUITE_P(Loop, ProgressInEachMode,
                         ::testing::Values(FFM_ROTATE_NONE, FFM_ROTATE_LEFT90, FFM_ROTATE_180,
                                           FFM_ROTATE_RIGHT90),
                         [](const ::testing::TestParamInfo<int32_t> &i) {
                             return "mode" + std::to_string(i.param);
                         });

TEST_F(Transcode, ProgressCallbackReplacedFromInside) {
    Recorder rec;
    rec.replace_after = 3;
    media::EasyObj obj = rec.prepare(enc::from_source("progress_replace"), 1);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
    // The change takes effect at the next picture.
    EXPECT_EQ(rec.first.size(), 3u);
    ASSERT_EQ(rec.second.size(), static_cast<size_t>(clips::kEncodeFrames - 3));
    for (const Call &c : rec.second) EXPECT_EQ(c.user, 77);
}

TEST_F(Transcode, NullCallbackEndsTheReports) {
    Recorder rec;
    const enc::Job job = enc::from_source("progress_null");
    media::EasyObj obj = rec.prepare(job, 1);
    EXPECT_EQ(FFM_ProcessNotify(obj.get(), nullptr, 0), 0);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
    EXPECT_TRUE(rec.first.empty());
    obj.reset();
    EXPECT_EQ(media::facts(job.output).frames, clips::kEncodeFrames);
}

// ---- A callback that tries to change the running loop ----------------------------

// The loop runs to its end with the options it started with: whatever the
// callback asks for is refused with 1, every time, and every picture is still
// written.
struct Meddling {
    const char *name;
    int32_t (*meddle)(FFM_EasyObj *);
};

void PrintTo(const Meddling &m, std::ostream *os) { *os << m.name; }

const Meddling kMeddlings[] = {
    {"CallbackGivesEmptySize",
     [](FFM_EasyObj *o) {
         const int32_t zero[2] = {0, 0};
         return FFM_easySetOpt(o, FFM_OPT_OUT_SIZE, reinterpret_cast<intptr_t>(zero));
     }},
    {"CallbackGivesPixelFormatAgain",
     [](FFM_EasyObj *o) { return FFM_easySetOpt(o, FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_BGRA); }},
    {"CallbackReadsAFrame",
     [](FFM_EasyObj *o) {
         uint8_t *data = nullptr;
         int32_t w = 0, h = 0, f = 0;
         return FFM_easyReadVideoFrame(o, &data, &w, &h, &f);
     }},
};

struct MeddlingCalls {
    const Meddling *how = nullptr;
    int calls = 0, refused = 0;
};

int32_t FFM_CALL meddling_cb(FFM_EasyObj *obj, int32_t, int32_t, intptr_t user) {
    auto *m = reinterpret_cast<MeddlingCalls *>(user);
    ++m->calls;
    if (m->how->meddle(obj) == 1) ++m->refused;
    return 0;
}

class CallbackInTheLoop : public Transcode, public ::testing::WithParamInterface<Meddling> {};

TEST_P(CallbackInTheLoop, IsRefusedAndEveryPictureIsWritten) {
    MeddlingCalls m;
    m.how = &GetParam();
    enc::Job job = enc::from_source(std::string("meddle_") + GetParam().name);
    {
        media::EasyObj obj = enc::prepare(job);
        FFM_ProcessNotify(obj.get(), meddling_cb, reinterpret_cast<intptr_t>(&m));
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 0);
        // The options are those the loop started with.
        const AVFrame *out = ffm::ReadPathAccess::out_picture(obj->read);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->width, job.out_width);
        EXPECT_EQ(out->format, AV_PIX_FMT_BGRA);
    }  // released: the output is finished
    EXPECT_EQ(m.calls, clips::kEncodeFrames);
    EXPECT_EQ(m.refused, clips::kEncodeFrames);
    EXPECT_EQ(media::count_frames(job.output), clips::kEncodeFrames);
}

INSTANTIATE_TEST_SUITE_P(Loop, CallbackInTheLoop, ::testing::ValuesIn(kMeddlings),
                         [](const ::testing::TestParamInfo<Meddling> &i) {
                             return std::string(i.param.name);
                         });

// ---- A transcode that outlasts one call's budget ----------------------------------

// Each picture's read has a budget of its own: time spent before the loop or
// between two pictures is no read's, and the input is read to its end.
struct LongTranscode {
    const char *name;
    int32_t rotate;
    bool pause_after_open;  // between option 0 and FFM_easyTransCode
    size_t sleep_at;        // the progress call that sleeps; 0: none
};

void PrintTo(const LongTranscode &c, std::ostream *os) { *os << c.name; }

// Clearly past one call's budget, which counts the thread's processor time:
// the thread works that long (waiting would not spend it).
void sleep_past_the_budget() {
    const int64_t start = ffm::plat::thread_cpu_microseconds();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    volatile uint64_t sink = 0;
    while (ffm::plat::thread_cpu_microseconds() - start <
               ffm::budget::kCallCpuMicroseconds + 500000 &&
           std::chrono::steady_clock::now() < give_up)
        for (int i = 0; i < 10000; ++i) sink = sink + uint64_t(i);
}

struct SleepingCalls {
    size_t sleep_at = 0;
    size_t calls = 0;
};

int32_t FFM_CALL sleeping_cb(FFM_EasyObj *, int32_t, int32_t, intptr_t user) {
    auto *s = reinterpret_cast<SleepingCalls *>(user);
    if (++s->calls == s->sleep_at) sleep_past_the_budget();
    return 0;
}

const LongTranscode kLongTranscodes[] = {
    {"PauseAfterTheOpen", FFM_ROTATE_NONE, true, 0},
    {"PauseAfterTheOpenTurned", FFM_ROTATE_LEFT90, true, 0},
    {"CallbackSleepsOnce", FFM_ROTATE_NONE, false, 3},
    {"CallbackSleepsOnceTurned", FFM_ROTATE_LEFT90, false, 3},
};

class OutlastingTheBudget : public Transcode,
                            public ::testing::WithParamInterface<LongTranscode> {};

TEST_P(OutlastingTheBudget, KeepsEveryPicture) {
    const LongTranscode &c = GetParam();
    enc::Job job = enc::from_source(std::string("outlasting_") + c.name);
    job.input = clips::long_encode_source();
    job.rotate = c.rotate;
    SleepingCalls s;
    s.sleep_at = c.sleep_at;
    {
        media::EasyObj obj = enc::prepare(job);
        FFM_ProcessNotify(obj.get(), sleeping_cb, reinterpret_cast<intptr_t>(&s));
        if (c.pause_after_open) sleep_past_the_budget();
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 0);
    }  // released: the output is finished
    EXPECT_EQ(s.calls, static_cast<size_t>(clips::kLongEncodeFrames));
    EXPECT_EQ(media::count_frames(job.output), clips::kLongEncodeFrames);
}

INSTANTIATE_TEST_SUITE_P(Loop, OutlastingTheBudget, ::testing::ValuesIn(kLongTranscodes),
                         [](const ::testing::TestParamInfo<LongTranscode> &i) {
                             return std::string(i.param.name);
                         });

// ---- Loop switches and edge cases ----------------------------------------------

TEST_F(Transcode, EncodeOffTouchesNothing) {
    Recorder rec;
    for (bool with_input : {true, false}) {
        SCOPED_TRACE(with_input ? "with input" : "without input");
        enc::Job job;
        job.input = with_input ? clips::encode_source() : "";
        job.output = files::scratch_dir("encode_off") + "/out.avi";
        job.encode = 0;
        media::EasyObj obj = rec.prepare(job, 1);
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 0);
        EXPECT_FALSE(obj->output.was_opened());
        obj.reset();
        EXPECT_FALSE(files::exists(job.output));
    }
    EXPECT_TRUE(rec.first.empty());
}

TEST_F(Transcode, LoopOffGivesHeaderAndTrailerOnly) {
    Recorder rec;
    // Containers whose reader takes a file without pictures (5.1's Matroska
    // and MP4 readers refuse one, whoever wrote it).
    for (const char *ext : {"avi", "y4m"}) {
        SCOPED_TRACE(ext);
        enc::Job job = enc::from_source("loop_off", std::string("out.") + ext);
        job.transcode = 0;
        media::EasyObj obj = rec.prepare(job, 1);
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 0);
        EXPECT_TRUE(files::exists(job.output));
        EXPECT_EQ(ffm::OutputAccess::next_pts(obj->output), 0) << "no picture is read";
        obj.reset();
        // A valid file: the container is recognised, and it holds no picture.
        EXPECT_EQ(media::facts(job.output).frames, 0);
    }
    EXPECT_TRUE(rec.first.empty());
}

TEST_F(Transcode, LoopWithoutSomethingToReadOrFillEndsAtOnce) {
    struct Case {
        const char *what;
        bool input;
        void (*spoil)(FFM_EasyObj *);
    };
    const Case cases[] = {
        {"no input", false, [](FFM_EasyObj *) {}},
        // Options changed behind the loop's back: nothing can be made at that size.
        {"no output picture", true, [](FFM_EasyObj *o) { o->out_width = 0; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        enc::Job job;
        job.input = c.input ? clips::encode_source() : "";
        job.output = files::scratch_dir("loop_ends") + "/out.avi";
        media::EasyObj obj = enc::prepare(job);
        c.spoil(obj.get());
        EXPECT_EQ(FFM_easyTransCode(obj.get()), 0);
        EXPECT_EQ(ffm::OutputAccess::next_pts(obj->output), 0);
        obj.reset();
        EXPECT_EQ(media::facts(job.output).frames, 0);
    }
}

TEST_F(Transcode, SecondCallOnAnOpenOutputIsRefused) {
    enc::Job job = enc::from_source("second_call", "out.mp4");
    media::EasyObj obj = enc::prepare(job);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
    const AVFormatContext *const first = ffm::OutputAccess::container(obj->output);
    EXPECT_EQ(FFM_easyTransCode(obj.get()), 1);
    EXPECT_EQ(ffm::OutputAccess::container(obj->output), first)
        << "the open output stays as it was";
    obj.reset();
    EXPECT_EQ(media::facts(job.output).frames, clips::kEncodeFrames);
}

// Clearing the encode flag after the output was opened does not leave the
// output unfinished or its encoder behind (the sanitizer run checks leaks).
TEST_F(Transcode, OutputOpenedThenEncodeClearedIsStillFinished) {
    enc::Job job = enc::from_source("encode_cleared", "out.mp4");
    job.rec = enc::record(160, 120, 3, 2);  // B-frames: pictures held back until the drain
    media::EasyObj obj = enc::prepare(job);
    ASSERT_EQ(FFM_easyTransCode(obj.get()), 0);
    EXPECT_EQ(FFM_easySetOpt(obj.get(), FFM_OPT_ENCODE, 0), 0);
    obj.reset();
    EXPECT_EQ(media::facts(job.output).frames, clips::kEncodeFrames);
}

}  // namespace

namespace {

// Two hours between two pictures, into AVI's MPEG-4 Visual: neither the
// codec (an hour from one picture to the next) nor the container (60000
// skipped pictures) takes that; thirty days into MP4, which keeps a duration
// as a 32-bit number of its stream's ticks. The gap is cut, and no picture is
// lost (fuzzing inputs with such jumps made the transcode lose pictures).
TEST_F(Transcode, AGapLongerThanTheOutputTakesLosesNoPicture) {
    struct Gap {
        const char *name;
        int seconds;
        const char *out;
    };
    for (const Gap &g : {Gap{"loop_gap_2h.mkv", 7200, "out.avi"},
                         Gap{"loop_gap_30d.mkv", 30 * 86400, "out.mp4"}}) {
        SCOPED_TRACE(g.out);
        enc::Job job;
        job.input = media::make(g.name,
                                "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 "
                                "-vf 'setpts=if(gte(N\\,5)\\,PTS+" +
                                    std::to_string(g.seconds) +
                                    "/TB\\,PTS)' -fps_mode passthrough -c:v ffv1");
        job.output = files::scratch_dir("loop_gap") + "/" + g.out;
        job.out_width = 64;
        job.out_height = 48;
        job.rec = enc::record(64, 48, 5, 0);
        job.rec.frame_rate = 10;
        EXPECT_EQ(enc::transcode(job), 0);
        EXPECT_EQ(media::count_frames(job.output), 10);
    }
}

// Times as uneven as a damaged file's: two jumps of fifty minutes in a row,
// one of thirty days, and a picture on the same time as the one before.
// With B-frames a packet's decoding time spans several gaps (MPEG-4 Visual's
// hour, AVI's skipped pictures, MP4's composition offsets); every picture but
// the repeated one is written all the same, in AVI and in MP4.
TEST_F(Transcode, UnevenTimesWithBFramesLoseNoPicture) {
    const std::string in = media::make(
        "loop_jumps_2.mkv",
        "-f lavfi -i testsrc2=size=64x48:rate=10:duration=2 "
        "-vf 'setpts=PTS+if(gte(N\\,5)\\,3000/TB\\,0)+if(gte(N\\,6)\\,3000/TB\\,0)"
        "+if(gte(N\\,12)\\,2592000/TB\\,0)-if(eq(N\\,15)\\,3/TB\\,0)' -fps_mode passthrough "
        "-c:v ffv1");
    for (const char *out : {"out.avi", "out.mp4"}) {
        for (int32_t b_frames : {0, 2}) {
            SCOPED_TRACE(std::string(out) + " b_frames " + std::to_string(b_frames));
            enc::Job job;
            job.input = in;
            job.output = files::scratch_dir("loop_jumps") + "/" + out;
            job.out_width = 64;
            job.out_height = 48;
            job.rec = enc::record(64, 48, 5, b_frames);
            job.rec.frame_rate = 10;
            EXPECT_EQ(enc::transcode(job), 0);
            EXPECT_EQ(media::count_frames(job.output), 19);
        }
    }
}

}  // namespace
