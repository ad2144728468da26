// Test media made at test time with the ffmpeg command-line tool, and small
// wrappers around ffmpeg/ffprobe as independent oracles.
#ifndef FFM_TEST_MEDIA_H
#define FFM_TEST_MEDIA_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace media {

// Directory that holds generated fixtures (created on demand).
const std::string &dir();

// A fresh, empty scratch directory for one test (removed by nothing: it lives
// in the build tree).
std::string scratch_dir(const std::string &name);

// Returns dir()/name, making it first when it does not exist yet by running
// `ffmpeg -nostdin -loglevel error -y <args> <file>`. Safe when several test
// processes ask for the same fixture at once (written to a temporary name and
// renamed). Throws std::runtime_error when ffmpeg fails.
std::string make(const std::string &name, const std::string &ffmpeg_args);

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

// Decodes frames with ffmpeg through a filter chain into raw bytes of
// `pix_fmt` (for example "bgra"), every decoded frame once (no frame-rate
// conversion). `filters` may be empty.
std::vector<uint8_t> decode_raw(const std::string &path, const std::string &filters,
                                const std::string &pix_fmt, int frames = 1);

// Number of decoded video frames, counted by ffprobe.
int count_frames(const std::string &path);

// Makes a directory and its parents (like mkdir -p).
void make_dirs(const std::string &path);

// Writes `bytes` to `path` (replacing it).
void write_file(const std::string &path, const std::string &bytes);

// The bytes of `path`; empty when it cannot be read.
std::string read_file(const std::string &path);

}  // namespace media

#endif
