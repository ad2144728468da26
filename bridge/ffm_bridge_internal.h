// The bridge's internal pieces: the progress adapter, transcoder-safe paths,
// the argument-vector builder, the bitmap writer and the application
// directory. Only bridge/ and its tests include this header.
#ifndef FFM_BRIDGE_INTERNAL_H
#define FFM_BRIDGE_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ffm/ffm_sibling.h"

// ---- Progress adapter --------------------------------------------------------

// Handed to both siblings with the address of an FFM_TransProgress: calls
// record->proc(0, third, fourth, first, second, record->user) with the four
// progress values in the order the sibling passes them, and returns its
// result. A record without a callback gives 0.
extern "C" int32_t FFM_CALL prvFFM_RelayProgress(FFM_TransProgress *record, int32_t first,
                                                 int32_t second, int32_t third, int32_t fourth);

// ---- Bitmap and application directory -----------------------------------------

// Units of the temporary bitmap's path, the terminator included.
constexpr size_t kFFM_TempPathUnits = 260;

// Writes an uncompressed bottom-up Windows bitmap (file header, info header,
// no colour table, then `pixels`: row stride x height bytes, each row filled
// out to a multiple of 4 bytes) to `path`, creating or truncating it. Only the
// low 16 bits of `bit_count` are used. Returns true when every byte has been
// written and the file closed; false also for sizes below 1 or beyond 2 GiB.
bool prvFFM_WriteBitmap(const char16_t *path, int32_t width, int32_t height, int32_t bit_count,
                        const uint8_t *pixels);

// Fills `dir` (kFFM_TempPathUnits units) with the application's directory,
// ending in its separator. Returns `dir`, or null (with `dir` empty) when there
// is none or it does not fit.
char16_t *prvFFM_GetAppDir(char16_t *dir);

namespace ffm::bridge {

// Bytes of one bitmap row and of the whole picture; false when a size is
// below 1 or the file (54 header bytes + image) would not fit in 31 bits.
struct BitmapGeometry {
    int32_t row_stride;
    int32_t image_size;
};
bool bitmap_geometry(int32_t width, int32_t height, int32_t bit_count, BitmapGeometry *out);

// The 54 header bytes of such a bitmap.
constexpr size_t kBitmapHeaderBytes = 54;
void bitmap_headers(int32_t width, int32_t height, int32_t bit_count, const BitmapGeometry &g,
                    uint8_t out[kBitmapHeaderBytes]);

// ---- Bridge results ---------------------------------------------------------

// A sibling's report of 1 gives 1, of 3 gives 2, anything else 0.
int32_t map_report(int32_t report);

// ---- Transcoder-safe paths ---------------------------------------------------

// True when a transcoder's command line would read `path` as an option (a
// leading "-") or as a URL: a run of URL-scheme characters (letters, digits,
// "+", "-", ".") followed by ":" or ",", as in "concat:", "subfile,", "tcp:".
// On Windows a path that starts with a drive and a separator is a file name.
bool reads_as_option_or_url(std::string_view path);

// True for bytes 0x01-0x1F and 0x7F anywhere in `path`.
bool has_control_chars(std::string_view path);

// The form of `path` a transcoder can only read as that file: unchanged, or
// with "file:" in front when reads_as_option_or_url. False for a null path or
// one with control characters.
bool safe_path(const char *path, std::string *out);

// The same into a fixed buffer of `cap` bytes (terminator included), without
// touching the heap; false also when the safe form does not fit.
bool safe_path(const char *path, char *out, size_t cap);

// ---- Argument vector of "ffmpeg-0-11.dll" -------------------------------------

// What a successful media-information query said about the input.
struct MediaFacts {
    int32_t has_video;
    int32_t has_audio;
    int32_t sample_rate;
    float frame_rate;
};

struct TranscodeRequest {
    const char *in_path;  // in the form the sibling receives
    const char *out_path;
    int32_t width;  // before rotation
    int32_t height;
    int32_t rotate;           // 0..3; any other value adds neither filter nor size
    const MediaFacts *facts;  // null when the query failed
};

// Receives the arguments in order; returns false when it has no room.
class ArgSink {
  public:
    virtual bool add(std::string_view arg) = 0;

  protected:
    ~ArgSink() = default;
};

// Feeds the argument vector of `req` to `sink` (at most kMaxTranscodeArgs
// arguments). Deterministic and free of side effects besides the sink; false
// when the sink refused an argument.
constexpr int kMaxTranscodeArgs = 29;
bool build_transcode_args(const TranscodeRequest &req, ArgSink &sink);

// The same vector as strings.
std::vector<std::string> transcode_args(const TranscodeRequest &req);

// The block the sibling receives: 64 zero-filled slots of 256 bytes, one
// NUL-terminated argument each, and an array pointing at the used slots.
class ArgumentSlots final : public ArgSink {
  public:
    static constexpr int kSlots = 64;
    static constexpr size_t kSlotBytes = 256;

    ArgumentSlots();
    ArgumentSlots(const ArgumentSlots &) = delete;
    ArgumentSlots &operator=(const ArgumentSlots &) = delete;

    // False when the argument has more than 255 bytes or all slots are used.
    bool add(std::string_view arg) override;
    int32_t count() const { return count_; }
    char **pointers() { return pointers_; }

  private:
    char block_[kSlots][kSlotBytes];
    char *pointers_[kSlots];
    int32_t count_ = 0;
};

}  // namespace ffm::bridge

#endif
