// Test media made at test time with the ffmpeg command-line tool, and the
// ffmpeg and ffprobe tools as independent oracles: what a file holds and how
// its pictures decode.
#ifndef FFM_TEST_MEDIA_H
#define FFM_TEST_MEDIA_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace media {

// Returns files::media_dir()/name, making it first when it does not exist yet
// by running `ffmpeg -nostdin -loglevel error -y <args> <file>`. Safe when
// several test processes ask for the same fixture at once. Throws
// std::runtime_error when ffmpeg fails.
std::string make(const std::string &name, const std::string &ffmpeg_args);
// The same for a large fixture, made once into files::shared_dir() for every
// build to read.
std::string make_shared(const std::string &name, const std::string &ffmpeg_args);

// Quotes a string for /bin/sh.
std::string sh_quote(const std::string &s);

// Runs a shell command; returns its standard output. `status` gets the exit
// status when not null.
std::string run(const std::string &command, int *status = nullptr);

// ffprobe key=value output for one selection, e.g.
// probe(path, "-show_entries format=duration,format_name") gives
// {"format.duration": "...", ...} (flat output). Streams appear as
// "streams.stream.0.codec_name".
std::map<std::string, std::string> probe(const std::string &path, const std::string &selection);

// Number of video frames ffprobe decodes from the first video stream; -1 when
// it has none.
int count_frames(const std::string &path);

// ---- The decode oracle -------------------------------------------------------

// How the ffmpeg tool decodes the first video stream: single-threaded, every
// decoded frame passed through once (no frame-rate conversion), then
// `filters`, then raw bytes in `pix_fmt`.
struct Decoding {
    std::string filters;  // a filter chain; empty: none
    std::string pix_fmt = "bgra";
    int frames = 1;          // pictures; 0: every one
    bool autorotate = true;  // false: the pixels as stored, the display matrix left out
    std::string seek;        // a time to start at (-ss before the input); empty: the start
};
std::vector<uint8_t> decode(const std::string &path, const Decoding &how);

inline std::vector<uint8_t> decode_raw(const std::string &path, const std::string &filters,
                                       const std::string &pix_fmt, int frames = 1) {
    Decoding how;
    how.filters = filters;
    how.pix_fmt = pix_fmt;
    how.frames = frames;
    return decode(path, how);
}

// The first picture, auto-rotated as the tool shows it, in rgb24.
inline std::vector<uint8_t> rgb(const std::string &path, const std::string &filters = "") {
    return decode_raw(path, filters, "rgb24");
}

// The tool's bicubic conversion to `w` x `h` in `pix_fmt`, then `turn` (a
// filter chain or "").
std::string scale_to(int w, int h, const std::string &pix_fmt, const std::string &turn = "");

// The first picture as the tool converts it to BGRA at `w` x `h`, then turned.
inline std::vector<uint8_t> tool_bgra(const std::string &path, int w, int h,
                                      const std::string &turn = "") {
    return decode_raw(path, scale_to(w, h, "bgra", turn), "bgra");
}

// The tool's filters for each rotation mode: 1 a quarter turn counter-clockwise,
// 2 a half turn, 3 a quarter turn clockwise; "" for the others.
std::string turn_filter(int mode);

}  // namespace media

#endif
