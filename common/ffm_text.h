// Path text conversion between narrow text in the conversion code page and
// UTF-16.
//
// The conversion code page is chosen once per process: a process-wide atomic
// pointer holds a chooser function; the first call runs it, and it replaces
// the pointer with the function it selected, so later calls go straight to
// the code page.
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

// A narrow path as FFmpeg's own file functions read it. On POSIX that is the
// path itself; FFmpeg on Windows reads names as UTF-8, so there the path goes
// from the conversion code page through UTF-16 to UTF-8. Empty for a null
// path or one that does not convert, which then names no file.
std::string path_for_ffmpeg(const char *path);

// A UTF-16 path as FFmpeg's own file functions read it (UTF-8 on every
// platform), never narrowed to a code page on the way: every name a host's
// wide interface can give reaches FFmpeg. Empty for a null path or one that
// does not convert (unpaired surrogates).
std::string path_for_ffmpeg(const char16_t *path);

}  // namespace ffm

#endif
