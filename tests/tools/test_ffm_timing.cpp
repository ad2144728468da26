// `ffm convert` keeps the input's timing: every picture at its time, the
// output as long as the input, for pictures that are evenly spaced, sparse,
// spaced at will (a GIF's delays), or with a gap. Each case is measured
// against the input, with ffprobe, and beside the ffmpeg tool's own output of
// the same input: ours is within one picture of the input and no further
// from it than ffmpeg's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/clips.h"
#include "tests/support/crafted.h"
#include "tests/support/ffm_tool.h"
#include "tests/support/files.h"
#include "tests/support/media.h"
#include "tests/support/streams.h"

namespace {

using media::sh_quote;

// An animated GIF of ten pictures whose delays are chosen: 0.07, 0.13, 0.07,
// 0.13, 0.5, 0.07, 0.13, 1, 0.07 and 1.5 s (3.67 s in all).
const std::string &delayed_gif() {
    static const std::string path = files::made("time_delays.gif", [](const std::string &tmp) {
        const std::string plain =
            media::make("time_plain.gif",
                        "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 "
                        "-vf 'split[a][b];[a]palettegen[p];[b][p]paletteuse'");
        files::write_file(tmp, crafted::gif_with_delays(files::read_bytes(plain),
                                                        {7, 13, 7, 13, 50, 7, 13, 100, 7, 150}));
    });
    return path;
}

double duration_of(const std::string &path) {
    const std::string d = media::probe(path, "-show_entries format=duration")["format.duration"];
    return d.empty() || d == "N/A" ? -1 : std::stod(d);
}

// How the output's pictures stand to the input's, in order: each output
// picture at an input picture's time (within `tolerance`), the input's
// pictures in between left out; pictures after the input's last one repeat
// it. `unmatched` counts output pictures at no input picture's time.
struct Match {
    int left_out = 0;
    int repeats = 0;
    int unmatched = 0;
};

Match match(const std::vector<double> &in, const std::vector<double> &out, double tolerance) {
    Match m;
    size_t i = 0;
    for (const double t : out) {
        if (!in.empty() && t > in.back() + tolerance) {
            ++m.repeats;
            continue;
        }
        size_t j = i;
        while (j < in.size() && in[j] < t - tolerance) ++j;
        if (j < in.size() && std::fabs(in[j] - t) <= tolerance) {
            m.left_out += static_cast<int>(j - i);
            i = j + 1;
        } else {
            ++m.unmatched;
        }
    }
    m.left_out += static_cast<int>(in.size() - i);
    return m;
}

// The number in "ffm: warning: N pictures of M fall on a tick", 0 without it.
int left_out_said(const std::string &err) {
    const auto at = err.find("ffm: warning: ");
    for (size_t p = at; p != std::string::npos; p = err.find("ffm: warning: ", p + 1)) {
        int n = 0, of = 0;
        if (std::sscanf(err.c_str() + p, "ffm: warning: %d picture%*[s] of %d fall", &n, &of) == 2)
            return n;
    }
    return 0;
}

struct Case {
    const char *what;
    const std::string &(*clip)();
    const char *out;  // the output's name: its container
    double picture;   // one picture at the input's rate, in seconds
    // Pictures on a clock of one picture (AVI's) may move by half a picture
    // and two may fall on one tick; on a clock as fine as the input's they
    // keep their times exactly.
    bool on_picture_clock;
};

TEST(FfmTiming, EachPictureKeepsItsTimeAndTheOutputItsDuration) {
    const Case cases[] = {
        {"sparse AVI", clips::sparse_avi, "out.mp4", 0.04, false},
        {"sparse AVI", clips::sparse_avi, "out.mkv", 0.04, false},
        {"sparse AVI", clips::sparse_avi, "out.avi", 0.04, true},
        {"sparse, chosen times", clips::sparse_mkv, "out.mp4", 0.04, false},
        {"sparse, chosen times", clips::sparse_mkv, "out.avi", 0.04, true},
        {"a gap of 1 s", clips::gap_asf, "out.mp4", 0.04, false},
        {"a gap of 1 s", clips::gap_asf, "out.mkv", 0.04, false},
        {"a gap of 1 s", clips::gap_asf, "out.avi", 0.04, true},
        {"GIF delays", delayed_gif, "out.mp4", 1 / 30.0, false},
        {"GIF delays", delayed_gif, "out.mkv", 1 / 30.0, false},
        {"GIF delays", delayed_gif, "out.avi", 1 / 30.0, true},
        {"variable rate", clips::variable_mp4, "out.mp4", 1 / 27.9, false},
        {"variable rate", clips::variable_mp4, "out.mkv", 1 / 27.9, false},
        {"variable rate", clips::variable_mp4, "out.avi", 1 / 27.9, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " -> " + c.out);
        const std::string in = c.clip();
        const std::string d = files::scratch_dir("timing");
        const std::string ours = d + "/" + c.out, theirs = d + "/ffmpeg_" + c.out;
        const tool::Run r = tool::ffm("convert " + sh_quote(in) + " " + sh_quote(ours));
        ASSERT_EQ(r.status, 0) << r.err;
        media::run("ffmpeg -nostdin -v error -i " + sh_quote(in) + " " + sh_quote(theirs));

        const double source = duration_of(in), mine = duration_of(ours),
                     ffmpeg = duration_of(theirs);
        std::printf("figures: %s -> %s: source %.3f s, ffmpeg %.3f s, ffm %.3f s\n", c.what, c.out,
                    source, ffmpeg, mine);
        EXPECT_NEAR(mine, source, c.picture * 1.001) << "within one picture of the input";
        EXPECT_LE(std::fabs(mine - source), std::fabs(ffmpeg - source) + 0.001)
            << "no further from the input than ffmpeg's own output";

        const std::vector<double> before = media::picture_times(in);
        const std::vector<double> after = media::picture_times(ours);
        const Match m = match(before, after, c.on_picture_clock ? c.picture / 2 + 1e-6 : 0.0011);
        EXPECT_EQ(m.unmatched, 0) << "every picture at an input picture's time";
        EXPECT_LE(m.repeats, 1) << "at most the last picture repeated at the end";
        EXPECT_EQ(m.left_out, left_out_said(r.err)) << "the pictures left out, as told: " << r.err;
        if (!c.on_picture_clock) {
            EXPECT_EQ(m.left_out, 0) << "a clock as fine as the input's";
        }
    }
}

// Into a container of one picture a tick, the pictures are repeated over
// their time: as many ticks as the input lasts.
TEST(FfmTiming, AConstantRateContainerRepeatsPicturesOverTheirTime) {
    struct Constant {
        const std::string &(*clip)();
        double rate;
    };
    for (const Constant &c : {Constant{clips::sparse_avi, 25}, Constant{clips::gap_asf, 25},
                              Constant{delayed_gif, 30}}) {
        const std::string in = c.clip();
        SCOPED_TRACE(in);
        const std::string out = files::scratch_dir("timing_y4m") + "/out.y4m";
        const tool::Run r = tool::ffm("convert " + sh_quote(in) + " " + sh_quote(out));
        ASSERT_EQ(r.status, 0) << r.err;
        const double source = duration_of(in);
        const int pictures = media::count_frames(out);
        EXPECT_NEAR(pictures, source * c.rate, 1.0);
        EXPECT_NE(r.err.find("ffm: warning: the output's container holds a constant rate: at " +
                             std::to_string(static_cast<int>(c.rate)) + " fps, "),
                  std::string::npos)
            << r.err;
        const std::vector<double> before = media::picture_times(in);
        const int in_pictures = static_cast<int>(before.size());
        EXPECT_NE(r.err.find(std::to_string(pictures - in_pictures) + " pictures are repeated"),
                  std::string::npos)
            << r.err;
    }
}

// Two hours (or thirty days) between two pictures: kept where the container
// keeps times, cut where the container or codec takes less (an AVI file marks
// at most 60000 skipped pictures, MPEG-4 Visual a gap of an hour, MP4 a
// duration of 2^31 ticks of its stream), and to a minute of
// repeats in a container of one picture a tick, which would otherwise be
// written as two hours of pictures. Every picture is written, and the cut is
// named.
TEST(FfmTiming, AGapLongerThanTheOutputTakesIsCut) {
    const auto gap_clip = [](const std::string &name, int seconds) {
        return media::make(name,
                           "-f lavfi -i testsrc2=size=64x48:rate=10:duration=1 "
                           "-vf 'setpts=if(gte(N\\,5)\\,PTS+" +
                               std::to_string(seconds) +
                               "/TB\\,PTS)' -fps_mode passthrough -c:v ffv1");
    };
    const std::string in_hours = gap_clip("time_gap_2h.mkv", 7200);
    // Thirty days: MP4 keeps a duration as a 32-bit number of the stream's
    // ticks, milliseconds here, 24.8 days at the most.
    const std::string in_month = gap_clip("time_gap_30d.mkv", 30 * 86400);
    struct Gap {
        const char *ext;
        bool month;      // the thirty days' clip, else the two hours'
        double longest;  // the output's duration, at most
        double shortest;
        int pictures;  // written, at least
        bool cut;
    };
    const Gap gaps[] = {
        {"mkv", false, 7201.1, 7200.9, 10, false},
        {"avi", false, 3601.0, 3599.0, 10, true},
        {"y4m", false, 61.0, 60.5, 600, true},
        {"mkv", true, 2592001.1, 2592000.9, 10, false},
        {"mp4", true, 2147484.0, 100000.0, 10, true},
    };
    for (const Gap &g : gaps) {
        SCOPED_TRACE(g.ext);
        const std::string out = files::scratch_dir("timing_gap") + "/out." + g.ext;
        const std::string in = g.month ? in_month : in_hours;
        const tool::Run r = tool::ffm("convert " + sh_quote(in) + " " + sh_quote(out));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GE(media::count_frames(out), g.pictures);
        EXPECT_LE(media::count_frames(out), g.pictures + 10);
        const double d = duration_of(out);
        EXPECT_LE(d, g.longest);
        EXPECT_GE(d, g.shortest);
        EXPECT_EQ(r.err.find("1 gap between pictures") != std::string::npos, g.cut) << r.err;
    }
}

}  // namespace
