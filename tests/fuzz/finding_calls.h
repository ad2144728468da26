// The calls of the fuzz targets, run on a finding's input in a child process,
// and the byte patches that the findings' recipes apply to clips made by the
// ffmpeg tool.
#ifndef FFM_TEST_FINDING_CALLS_H
#define FFM_TEST_FINDING_CALLS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fuzz/child_call.h"

namespace findings {

// What one call did, as the child reports it.
struct Result {
    int32_t code = -1;  // the call's result (for reads: pictures read)
    int32_t width = 0, height = 0;
    long address_space_mib = 0;  // growth of the peak address space during the call;
                                 // -1 where it cannot be measured (sanitizer builds)
    bool leaked = false;         // memory left unreachable (checked in sanitizer builds)
};

// Peak address space and RSS above which a call on one input is a budget
// overrun: a 32-bit host has 2 GiB of address space in all.
constexpr long kMemoryCeilingMiB = 512;
// A call on hostile input that runs longer than this has hung.
constexpr unsigned kTimeLimitSeconds = 20;

Result probe(const std::string &path, std::string *format = nullptr);
Result grab(const std::string &path, int32_t w, int32_t h, int32_t rotate);
// Reads up to `max_pictures` pictures in `pixfmt` at w x h (0 x 0: the
// stream's own size) and rotation `rotate`; code = pictures read.
Result read(const std::string &path, int32_t pixfmt, int32_t w, int32_t h, int32_t rotate,
            int max_pictures);

// Runs `call` in a child with the time limit; fills `result` from its reply.
Outcome run(const std::function<Result()> &call, Result *result);

// One finding: its input, the call that met it and the sound result.
struct Finding {
    const char *name;
    std::function<std::string()> make;                // the recipe: the input's path
    std::function<Result(const std::string &)> call;  // run in a child
    std::vector<int32_t> sound_codes;                 // the results that are sound
    int32_t width, height;                            // expected size on success (0: not checked)
    const char *needs;  // what the sound result waits for; null once it is built
};
inline void PrintTo(const Finding &f, std::ostream *os) { *os << f.name; }

Result probe_call(const std::string &path);
Result grab_own_size(const std::string &path);  // -1 x -1, no rotation

// Makes the input, runs the call in a child and expects a sound result within
// the memory ceiling, without a leak. A finding that still needs something is
// skipped unless FFM_TEST_PENDING is set in the environment.
void expect_sound(const Finding &f);

// ---- Recipe helpers ----
std::string read_bytes(const std::string &path);
// Offset of the first MP4 box of type `fourcc` at or after `from` (its size
// field); throws when there is none.
size_t find_box(const std::string &bytes, const char *fourcc, size_t from = 0);
size_t find_bytes(const std::string &bytes, const std::string &needle, size_t from = 0);
void put_be16(std::string &bytes, size_t at, uint16_t v);
void put_be32(std::string &bytes, size_t at, uint32_t v);
// Writes `bytes` as fixture `name` in the test media folder; returns its path.
std::string fixture(const std::string &name, const std::string &bytes);

}  // namespace findings

#endif
