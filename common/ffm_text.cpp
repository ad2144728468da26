#include "common/ffm_text.h"

#include <atomic>
#include <cstring>

namespace ffm {
namespace {

using Chooser = plat::CodePage (*)();

plat::CodePage selected_code_page();
plat::CodePage first_use_chooser();

// The selected code page, fixed once the chooser has run.
std::atomic<plat::CodePage> g_code_page{0};
std::atomic<Chooser> g_chooser{&first_use_chooser};

plat::CodePage selected_code_page() { return g_code_page.load(std::memory_order_acquire); }

plat::CodePage first_use_chooser() {
    // Two threads may both get here on first use; both store the same value.
    g_code_page.store(plat::choose_code_page(), std::memory_order_release);
    g_chooser.exchange(&selected_code_page, std::memory_order_acq_rel);
    return selected_code_page();
}

}  // namespace

plat::CodePage conversion_code_page() { return g_chooser.load(std::memory_order_acquire)(); }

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

std::string path_for_ffmpeg(const char16_t *path) {
    if (!path) return std::string();
    // UTF-8 takes at most 3 bytes for each UTF-16 unit.
    std::string out(utf16_length(path) * 3 + 1, '\0');
    const size_t n = plat::wide_to_narrow(plat::kCodePageUtf8, path, out.data(), out.size());
    if (n == 0) return std::string();
    out.resize(n - 1);
    return out;
}

std::string path_for_ffmpeg(const char *path) {
    if (!path) return std::string();
#if defined(_WIN32)
    const std::unique_ptr<char16_t[]> wide = to_utf16(path);
    return wide ? path_for_ffmpeg(wide.get()) : std::string();
#else
    return path;
#endif
}

}  // namespace ffm
