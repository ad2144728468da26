#include "common/ffm_text.h"

#include <cstring>

namespace ffm {
plat::CodePage conversion_code_page() {
    // Chosen on first use, once per process (a thread-safe local static, as
    // every process-wide table of the library is).
    static const plat::CodePage chosen = plat::choose_code_page();
    return chosen;
}

size_t utf16_length(const char16_t *wide) {
    size_t n = 0;
    if (wide)
        while (wide[n]) ++n;
    return n;
}

std::unique_ptr<char16_t[]> to_utf16(const char *narrow) {
    if (!narrow) return nullptr;
    const size_t units = std::strlen(narrow) + 1;  // a narrow byte never needs two units
    std::unique_ptr<char16_t[]> out(new char16_t[units]);
    if (plat::narrow_to_wide(conversion_code_page(), narrow, out.get(), units) == 0) return nullptr;
    return out;
}

std::unique_ptr<char[]> to_narrow(const char16_t *wide) {
    if (!wide) return nullptr;
    const plat::CodePage cp = conversion_code_page();
    const size_t bytes = utf16_length(wide) * plat::max_bytes_per_unit(cp) + 2;
    std::unique_ptr<char[]> out(new char[bytes]);
    if (plat::wide_to_narrow(cp, wide, out.get(), bytes) == 0) return nullptr;
    return out;
}

std::string path_for_ffmpeg(const char *path) {
    if (!path) return std::string();
#if defined(_WIN32)
    const std::unique_ptr<char16_t[]> wide = to_utf16(path);
    if (!wide) return std::string();
    // UTF-8 takes at most 3 bytes for each UTF-16 unit.
    std::string out(utf16_length(wide.get()) * 3 + 1, '\0');
    const size_t n = plat::wide_to_narrow(plat::kCodePageUtf8, wide.get(), out.data(), out.size());
    if (n == 0) return std::string();
    out.resize(n - 1);
    return out;
#else
    return path;
#endif
}

}  // namespace ffm
