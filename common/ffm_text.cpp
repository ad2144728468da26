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

namespace {

// UTF-16 to UTF-8, terminator left out; empty when it does not convert.
std::string utf8_of(const char16_t *wide) {
    std::string out(utf16_length(wide) * 3 + 1, '\0');  // at most 3 bytes a unit
    const size_t n = plat::wide_to_narrow(plat::kCodePageUtf8, wide, out.data(), out.size());
    if (n == 0) return std::string();
    out.resize(n - 1);
    return out;
}

std::unique_ptr<char16_t[]> utf16_of_utf8(const char *utf8) {
    if (!utf8) return nullptr;
    const size_t units = std::strlen(utf8) + 1;
    std::unique_ptr<char16_t[]> out(new char16_t[units]);
    if (plat::narrow_to_wide(plat::kCodePageUtf8, utf8, out.get(), units) == 0) return nullptr;
    return out;
}

}  // namespace

FilePath FilePath::from_narrow(const char *narrow) {
    FilePath p;
    if (!narrow) return p;
    p.wide_ = to_utf16(narrow);
    if (!p.wide_) return p;
    p.shown_ = narrow;
#if defined(_WIN32)
    p.for_ffmpeg_ = utf8_of(p.wide_.get());
#else
    p.for_ffmpeg_ = narrow;
#endif
    return p;
}

FilePath FilePath::from_utf16(const char16_t *wide) {
    FilePath p;
    if (!wide) return p;
    std::string utf8 = utf8_of(wide);
    if (utf8.empty() && wide[0]) return p;  // an unpaired surrogate
    const size_t units = utf16_length(wide) + 1;
    p.wide_.reset(new char16_t[units]);
    std::memcpy(p.wide_.get(), wide, units * sizeof(char16_t));
    p.shown_ = utf8;
    p.for_ffmpeg_ = std::move(utf8);
    return p;
}

FilePath FilePath::from_utf8(const char *utf8) {
    FilePath p;
    p.wide_ = utf16_of_utf8(utf8);
    if (!p.wide_) return p;
    p.shown_ = utf8;
    p.for_ffmpeg_ = utf8;
    return p;
}

}  // namespace ffm
