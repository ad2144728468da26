// Path text conversion between narrow text in the conversion code page and
// UTF-16.
//
// The conversion code page is chosen once per process, on first use.
#ifndef FFM_TEXT_H
#define FFM_TEXT_H

#include <cstddef>
#include <memory>
#include <string>

#include "platform/ffm_platform.h"

namespace ffm {

// The process's conversion code page.
plat::CodePage conversion_code_page();

// Narrow (conversion code page) to UTF-16, terminator included. Returns null
// for a null source or any conversion failure (strict: invalid sequences fail).
std::unique_ptr<char16_t[]> to_utf16(const char *narrow);

// UTF-16 to narrow text in the conversion code page. Null on a null source or
// any failure (unpaired surrogates fail).
std::unique_ptr<char[]> to_narrow(const char16_t *wide);

// Number of UTF-16 units before the terminator.
size_t utf16_length(const char16_t *wide);

// A file's name in the forms the library hands on: UTF-16 for the operating
// system's file functions, and the text FFmpeg's file functions open (FFmpeg
// on Windows reads names as UTF-8). Made
// from a caller's narrow name (in the conversion code page), from UTF-16 (the
// plug-in's host) or from UTF-8 (the ffm tool, whose names never pass through
// a code page). A name that does not convert is not valid and names no file.
class FilePath {
  public:
    static FilePath from_narrow(const char *narrow);
    static FilePath from_utf16(const char16_t *wide);
    static FilePath from_utf8(const char *utf8);

    bool valid() const { return wide_ != nullptr; }
    // The UTF-16 name, terminated; null when not valid.
    const char16_t *wide() const { return wide_.get(); }
    // What FFmpeg's file functions open: the narrow bytes on POSIX, UTF-8 on
    // Windows; empty when not valid.
    const std::string &for_ffmpeg() const { return for_ffmpeg_; }
    // The name as the caller gave it, for FFmpeg's summary of the file.
    const std::string &shown() const { return shown_; }

  private:
    std::unique_ptr<char16_t[]> wide_;
    std::string for_ffmpeg_;
    std::string shown_;
};

}  // namespace ffm

#endif
