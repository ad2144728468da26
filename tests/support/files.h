// Files of the tests: the folder where fixtures are made, scratch folders,
// and reading, writing and copying whole files. Nothing here throws on a
// missing file unless it says so.
#ifndef FFM_TEST_FILES_H
#define FFM_TEST_FILES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace files {

// The folder that holds generated fixtures (made on first use).
const std::string &media_dir();

// A fresh, empty scratch folder for one test under media_dir(), named after
// `name` and this process (removed by nothing: it lives in the build tree).
std::string scratch_dir(const std::string &name);

bool exists(const std::string &path);
// The size in bytes; -1 when there is no such file.
int64_t size(const std::string &path);

// The whole file; empty when it cannot be read.
std::string read_bytes(const std::string &path);
std::vector<uint8_t> read_u8(const std::string &path);

// Writes `bytes` to `path`, replacing it.
void write_file(const std::string &path, const std::string &bytes);
// Makes a folder and its parents (like mkdir -p).
void make_dirs(const std::string &path);
// Copies a file (throws std::runtime_error when it cannot); `executable`
// makes the copy runnable.
void copy_file(const std::string &from, const std::string &to, bool executable = false);

// media_dir()/name, made by `write(path)` when it does not exist yet. The
// file is written under a temporary name and renamed, so that test processes
// running at the same time never see it half written.
std::string made(const std::string &name, const std::function<void(const std::string &)> &write);

// The folder for large fixtures that every build shares (the plain,
// sanitizer and 32-bit builds and the lane of each FFmpeg generation),
// outside the build trees: ${XDG_CACHE_HOME:-~/.cache}/ffm-codec/test-media/
// shared-N, N telling their recipes apart; FFM_TEST_SHARED_MEDIA names
// another folder. Without a home folder (and on Windows) it is media_dir().
// Only fixtures whose bytes no test compares with the ffmpeg tool's own
// output belong here.
const std::string &shared_dir();
// shared_dir()/name, made like made() when it does not exist yet.
std::string made_shared(const std::string &name,
                        const std::function<void(const std::string &)> &write);
// media_dir()/name holding `bytes`, written afresh in the same way.
std::string fixture(const std::string &name, const std::string &bytes);

// `from` copied to `to` (or an empty `to` when `from` is empty) and extended
// to `size` bytes with a hole, by the truncate tool.
void sparse_copy(const std::string &from, const std::string &to, uint64_t size);

}  // namespace files

#endif
