// Pieces of the Windows platform layer that its tests reach directly.
#ifndef FFM_PLATFORM_WINDOWS_H
#define FFM_PLATFORM_WINDOWS_H

#include "platform/ffm_platform.h"

namespace ffm::plat::win {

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
