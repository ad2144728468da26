/* UTF-8 to UTF-16 for the test programs, in C and C++ alike, written here
 * independently of the library's own conversion: a malloc'ed, terminated
 * copy of `s` (NULL when there is no memory). A sequence cut short by the end
 * of the text takes what there is. */
#ifndef FFM_TEST_UTF16_H
#define FFM_TEST_UTF16_H

#include <stdlib.h>
#include <string.h>
#if !defined(__cplusplus)
#  include <uchar.h> /* char16_t */
#endif

static inline char16_t *ffm_test_utf16(const char *s) {
    const size_t n = strlen(s);
    char16_t *out = (char16_t *)malloc((n + 1) * sizeof *out);
    size_t o = 0;
    if (!out) return NULL;
    for (size_t i = 0; i < n;) {
        const unsigned char c = (unsigned char)s[i];
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        unsigned long cp = extra ? c & (0x3Fu >> extra) : c;
        for (int k = 1; k <= extra && i + k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += (size_t)extra + 1;
        if (cp >= 0x10000) {
            out[o++] = (char16_t)(0xD800 + ((cp - 0x10000) >> 10));
            out[o++] = (char16_t)(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out[o++] = (char16_t)cp;
        }
    }
    out[o] = 0;
    return out;
}

#endif
