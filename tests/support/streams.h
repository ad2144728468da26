// What ffprobe and the ffmpeg tool tell of a written file's video stream:
// the oracles that judge the encoder's output.
#ifndef FFM_TEST_STREAMS_H
#define FFM_TEST_STREAMS_H

#include <string>
#include <vector>

namespace media {

struct StreamFacts {
    std::string codec;
    int width = 0, height = 0;
    int frames = 0;
    double duration = 0;  // of the container, seconds
};
StreamFacts facts(const std::string &path);

// Timestamps of the decoded pictures (best effort), in seconds, in output order.
std::vector<double> picture_times(const std::string &path);

// The pictures a re-encode of `path` holds on a clock of `rate` ticks a
// second, each picture at its time from the first one's: one per tick that
// the input's pictures fall on, and the last repeated where it lasts longer
// than a tick (until the end of the input's video, as ffprobe gives it).
int pictures_on_clock(const std::string &path, int rate);

// Decode timestamps of the video packets that have one, in seconds.
std::vector<double> packet_dts(const std::string &path);
int packet_count(const std::string &path);

// Picture types of the decoded pictures ("I", "P", "B" ...).
std::vector<std::string> picture_types(const std::string &path);

// Positions (from 0, in file order) of the video packets flagged as key packets.
std::vector<int> key_packets(const std::string &path);

// Average PSNR (dB) of `path` against `reference`, by ffmpeg's psnr filter.
double psnr(const std::string &path, const std::string &reference);

}  // namespace media

#endif
