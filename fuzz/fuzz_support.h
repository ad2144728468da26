// Shared plumbing of the fuzz targets: one-time set-up, the input handed to
// the library as a real regular file, and choices taken from the input.
#ifndef FFM_FUZZ_SUPPORT_H
#define FFM_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace ffm::fuzz {

// FFM_GlobalInit, FFmpeg's log silenced and the engine's notices on standard
// output sent to /dev/null. Every target gets it through the
// LLVMFuzzerInitialize of fuzz_support.cpp, before the first input.
void init();

// Puts `data` into the run's input file and returns its path: a memory file
// reached through /proc/self/fd/N, or a file in a private temporary folder
// where memory files are not available. The same file serves every run of
// the process; it is removed when the process ends.
const char *input_path(const uint8_t *data, size_t size);

// A private temporary folder of this process (removed at exit when empty),
// for outputs that need a real name.
const std::string &scratch_dir();

// A small number in [0, n) taken from the input's last bytes: the file keeps
// those bytes too, so a clip stays intact and mutating its tail also varies
// the choice. `which` picks one of a few independent choices.
unsigned choose(const uint8_t *data, size_t size, unsigned which, unsigned n);

// Marks an outcome of the run (a container, codec, size class, number of
// pictures, ...) as a feature that libFuzzer counts like coverage. The system's
// FFmpeg carries no coverage of its own, so this is what tells the fuzzer that
// an input took FFmpeg somewhere new. Takes any number of values, hashed.
void feature(std::initializer_list<uint64_t> values);

// A value for feature() from a name.
uint64_t text_value(const char *text);

// A small class of a size or count: 0, then one per power of two.
uint64_t size_class(int64_t v);

// With FFM_FUZZ_VERBOSE set in the environment, prints one line of what a run
// did on standard error (for replaying single inputs); otherwise nothing.
void report(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Reads every byte of a picture handed out by the library, so that a buffer
// shorter than reported shows as a sanitizer error here.
void touch(const uint8_t *bytes, size_t count);

// Bytes of a picture of the interface pixel format `pixfmt` at w x h, laid out
// as the library hands pictures out (planes one after another, packed rows);
// 0 when there is no such picture.
size_t picture_bytes(int32_t pixfmt, int32_t w, int32_t h);

}  // namespace ffm::fuzz

#endif
