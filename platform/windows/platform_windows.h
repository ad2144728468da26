// Pieces of the Windows platform layer that its tests reach directly: the
// parts of the code page choice that the running system does not select.
#ifndef FFM_PLATFORM_WINDOWS_H
#define FFM_PLATFORM_WINDOWS_H

#include "platform/ffm_platform.h"

namespace ffm::plat::win {

// True on Windows NT with a major version of 5 or more.
bool nt5_or_later();

// The leading decimal digits of `text` as a code page number; 0 when there
// are none or the number is out of range.
CodePage parse_code_page(const char *text);

// The choice for systems before NT 5: the thread locale's default ANSI code
// page, or the system's ANSI code page when that cannot be read or is 0.
CodePage locale_code_page();

}  // namespace ffm::plat::win

#endif
