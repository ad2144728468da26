/* Shared plumbing of the sibling test doubles (POSIX and Windows, plain C).
 *
 * A double talks to its test through two files in the directory that holds
 * the double's own file:
 *   double.cfg  read at each call: lines "key value" that choose what the
 *               double reports (missing keys take the caller's default);
 *   double.log  appended to: one line "key value" per observation, written
 *               with a single write so that lines of two threads never mix.
 * Loading and unloading log "load" and "unload", so a test can tell whether
 * every load was given back. */
#ifndef FFM_DOUBLE_SUPPORT_H
#define FFM_DOUBLE_SUPPORT_H

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#  include <windows.h>
#  define DOUBLE_EXPORT __declspec(dllexport)
#else
/* Built with _GNU_SOURCE (for dladdr). */
#  include <dlfcn.h>
#  include <unistd.h>
#  define DOUBLE_EXPORT __attribute__((visibility("default")))
#endif

static void double_anchor(void) {}

/* dir_of_double()/name into out. */
static inline void double_file(const char *name, char *out, size_t cap) {
    const char *self = "";
#if defined(_WIN32)
    HMODULE module = NULL;
    char buf[MAX_PATH];
    if (GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            (LPCSTR)(void *)&double_anchor, &module)) {
        const DWORD n = GetModuleFileNameA(module, buf, sizeof buf);
        if (n > 0 && n < sizeof buf) self = buf;
    }
    const char *slash = strrchr(self, '\\');
#else
    Dl_info info;
    if (dladdr((void *)&double_anchor, &info) && info.dli_fname) self = info.dli_fname;
    const char *slash = strrchr(self, '/');
#endif
    const int dir_len = slash ? (int)(slash - self) + 1 : 0;
    snprintf(out, cap, "%.*s%s", dir_len, self, name);
}

/* Appends one whole line to the file in a single write. */
static inline void double_append(const char *path, const char *line, int n) {
#if defined(_WIN32)
    HANDLE f = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    DWORD written;
    if (f == INVALID_HANDLE_VALUE) return;
    WriteFile(f, line, (DWORD)n, &written, NULL);
    CloseHandle(f);
#else
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, line, (size_t)n) != n) { /* the test will miss the line */
    }
    close(fd);
#endif
}

static inline void double_log(const char *key, const char *fmt, ...) {
    char line[4096];
    int n = snprintf(line, sizeof line, "%s ", key);
    va_list ap;
    va_start(ap, fmt);
    n += vsnprintf(line + n, sizeof line - (size_t)n - 1, fmt, ap);
    va_end(ap);
    if (n > (int)sizeof line - 2) n = (int)sizeof line - 2;
    line[n++] = '\n';
    char path[4096];
    double_file("double.log", path, sizeof path);
    double_append(path, line, n);
}

/* The text after "key " in double.cfg, or NULL. */
static inline const char *double_cfg(const char *key, char *buf, size_t cap) {
    char path[4096];
    double_file("double.cfg", path, sizeof path);
    FILE *f = fopen(path, "r");
    if (!f) return NULL;
    const size_t klen = strlen(key);
    const char *found = NULL;
    while (fgets(buf, (int)cap, f)) {
        buf[strcspn(buf, "\n")] = 0;
        if (strncmp(buf, key, klen) == 0 && buf[klen] == ' ') {
            found = buf + klen + 1;
            break;
        }
    }
    fclose(f);
    return found;
}

static inline int double_cfg_int(const char *key, int fallback) {
    char buf[512];
    const char *v = double_cfg(key, buf, sizeof buf);
    return v ? (int)strtol(v, NULL, 10) : fallback;
}

static inline float double_cfg_float(const char *key, float fallback) {
    char buf[512];
    const char *v = double_cfg(key, buf, sizeof buf);
    return v ? strtof(v, NULL) : fallback; /* strtof reads "nan" */
}

/* "progress a b c d": four progress values to report; 0 when not configured. */
static inline int double_cfg_progress(int v[4]) {
    char buf[512];
    const char *s = double_cfg("progress", buf, sizeof buf);
    return s && sscanf(s, "%d %d %d %d", &v[0], &v[1], &v[2], &v[3]) == 4;
}

/* Copies the file `src` to dir_of_double()/name; logs its size or -1. */
static inline void double_copy_file(const char *src, const char *name) {
    char dst[4096];
    double_file(name, dst, sizeof dst);
    FILE *in = fopen(src, "rb");
    long total = -1;
    if (in) {
        FILE *out = fopen(dst, "wb");
        char buf[65536];
        size_t n;
        total = 0;
        while (out && (n = fread(buf, 1, sizeof buf, in)) > 0) {
            fwrite(buf, 1, n, out);
            total += (long)n;
        }
        if (out) fclose(out);
        fclose(in);
    }
    double_log("input_size", "%ld", total);
}

static inline void double_log_hex(const char *key, const void *bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    char hex[1024];
    const unsigned char *b = (const unsigned char *)bytes;
    size_t i;
    if (n > (sizeof hex - 1) / 2) n = (sizeof hex - 1) / 2;
    for (i = 0; i < n; ++i) {
        hex[2 * i] = digits[b[i] >> 4];
        hex[2 * i + 1] = digits[b[i] & 15];
    }
    hex[2 * n] = 0;
    double_log(key, "%s", hex);
}

__attribute__((constructor)) static void double_loaded(void) { double_log("load", "%s", "-"); }
__attribute__((destructor)) static void double_unloaded(void) { double_log("unload", "%s", "-"); }

#endif
