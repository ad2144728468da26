// Pieces of the Windows platform layer that its tests reach directly.
#ifndef FFM_PLATFORM_WINDOWS_H
#define FFM_PLATFORM_WINDOWS_H

#include <memory>

#include "platform/ffm_platform.h"

namespace ffm::plat::win {

// The form of `path` that the wide file functions open at any length, as
// FFmpeg's own file functions make it on Windows: a path whose full form has
// MAX_PATH units or more is made absolute (GetFullPathNameW: relative parts,
// "..", "/" resolved) and given the extended-length prefix, "\\?\" or
// "\\?\UNC\" for a share, which the functions take past MAX_PATH. A path
// that is long itself but whose full form is not becomes that full form; any
// other path stays as it is, and so does a path already in the extended form
// or a device path ("\\.\"). Null for a null or empty path and when memory
// or the full form cannot be had.
std::unique_ptr<wchar_t[]> file_api_path(const wchar_t *path);

// The conversion code page chosen on Windows. It is no code page of its own
// (those are 16-bit numbers): each conversion reads it as the code page the
// process's narrow file functions use at that moment, the ANSI code page or,
// after SetFileApisToOEM, the OEM code page. Those functions, and so the
// narrow names a host hands over, do not follow the thread's locale.
constexpr CodePage kFileApiCodePage = 0x10000;

// The code page a conversion in `cp` uses: kFileApiCodePage read as above,
// any other value as it is.
CodePage resolve_code_page(CodePage cp);

}  // namespace ffm::plat::win

#endif
