/* The report program's operating-system layer: POSIX and Windows. */
#if !defined(_WIN32)
#  define _GNU_SOURCE /* dl_iterate_phdr */
#endif

#include "report_os.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- UTF-16 to UTF-8, written here for both platforms ------------------- */

char *os_utf16_to_utf8(const char16_t *s) {
    size_t n = 0;
    while (s[n]) ++n;
    /* Three bytes per unit are enough: a single unit needs at most three, and a surrogate pair
       needs four for its two units. */
    char *out = malloc(n * 3 + 1);
    size_t o = 0;
    if (!out) return NULL;
    for (size_t i = 0; i < n; ++i) {
        unsigned long c = s[i];
        /* Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
           0x1F600, written as F0 9F 98 80. A high surrogate in the last place has no partner and
           is encoded alone. */
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (c < 0x80) {
            out[o++] = (char)c;
        } else if (c < 0x800) {
            out[o++] = (char)(0xC0 | (c >> 6));
            out[o++] = (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out[o++] = (char)(0xE0 | (c >> 12));
            out[o++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[o++] = (char)(0x80 | (c & 0x3F));
        } else {
            out[o++] = (char)(0xF0 | (c >> 18));
            out[o++] = (char)(0x80 | ((c >> 12) & 0x3F));
            out[o++] = (char)(0x80 | ((c >> 6) & 0x3F));
            out[o++] = (char)(0x80 | (c & 0x3F));
        }
    }
    out[o] = 0;
    return out;
}

/* Reads a whole file into a buffer that the caller frees. An empty file gives a buffer and size 0.
   When the file cannot be opened the result is NULL and *size is not written, so callers set it
   beforehand. */
unsigned char *os_read_file(const char *path, size_t *size) {
    FILE *f = NULL;
#if defined(_WIN32)
    char16_t *w = ffm_test_utf16(path);
    if (w) f = _wfopen((const wchar_t *)w, L"rb");
    free(w);
#else
    f = fopen(path, "rb");
#endif
    if (!f) return NULL;
    size_t cap = 65536, n = 0, got;
    unsigned char *buf = malloc(cap);
    /* The buffer grows as soon as it is full, so fread is never asked for 0 bytes, which would
       look like the end of the file. A file of 70000 bytes takes one doubling, to 131072. */
    while (buf && (got = fread(buf + n, 1, cap - n, f)) > 0) {
        n += got;
        if (n == cap) {
            unsigned char *bigger = realloc(buf, cap *= 2);
            if (!bigger) free(buf);
            /* After a failed realloc this is NULL, which ends the loop and becomes the result. */
            buf = bigger;
        }
    }
    fclose(f);
    *size = n;
    return buf;
}

#if defined(_WIN32)
/* ---- Windows ------------------------------------------------------------ */
#  include <windows.h>

void *os_load_library(const char *path) {
    char16_t *w = ffm_test_utf16(path);
    HMODULE lib = w ? LoadLibraryW((const wchar_t *)w) : NULL;
    free(w);
    if (!lib) fprintf(stderr, "LoadLibraryW(%s) failed: error %lu\n", path, GetLastError());
    return (void *)lib;
}

void *os_symbol(void *lib, const char *name) { return (void *)GetProcAddress((HMODULE)lib, name); }

int os_library_loaded(const char *file_name) {
    char16_t *w = ffm_test_utf16(file_name);
    /* GetModuleHandleW adds no reference, so asking does not keep the library loaded. */
    const int loaded = w && GetModuleHandleW((const wchar_t *)w) != NULL;
    free(w);
    return loaded;
}

const char *os_sibling_name(const char *dll_name) { return dll_name; }

/* The result keeps its trailing backslash, so a file name can be appended directly. It is cached
   and must not be freed. */
const char *os_exe_dir(void) {
    static char *dir;
    if (!dir) {
        wchar_t buf[1024];
        const DWORD n = GetModuleFileNameW(NULL, buf, 1024);
        /* A count of 1024 means the path was cut off. Nothing is cached then, so a later call
           tries again. */
        if (n == 0 || n >= 1024) return "";
        wchar_t *slash = wcsrchr(buf, L'\\');
        if (slash) slash[1] = 0;
        dir = os_utf16_to_utf8((const char16_t *)buf);
    }
    return dir;
}

/* Converts to the ANSI code page, or returns NULL if a character has no place in it. The caller
   frees the result. */
char *os_library_text(const char *utf8) {
    char16_t *w = ffm_test_utf16(utf8);
    if (!w) return NULL;
    BOOL lossy = FALSE;
    /* The first call only measures, terminator included. Without WC_NO_BEST_FIT_CHARS a similar
       character could be substituted unnoticed, and the name would mean another file. */
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, (const wchar_t *)w, -1, NULL, 0,
                                      NULL, &lossy);
    char *out = n > 0 && !lossy ? malloc((size_t)n) : NULL;
    if (out && WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, (const wchar_t *)w, -1, out, n,
                                   NULL, &lossy) != n) {
        free(out);
        out = NULL;
    }
    free(w);
    return out;
}

char *os_text_to_utf8(const char *text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
    wchar_t *w = n > 0 ? malloc((size_t)n * sizeof *w) : NULL;
    if (!w || MultiByteToWideChar(CP_ACP, 0, text, -1, w, n) != n) {
        free(w);
        return NULL;
    }
    char *out = os_utf16_to_utf8((const char16_t *)w);
    free(w);
    return out;
}

unsigned os_ansi_code_page(void) { return GetACP(); }

/* Carries the function and its argument to thread_main, so it must outlive the thread;
   os_thread_join frees it. */
struct os_thread {
    HANDLE h;
    void (*fn)(void *);
    void *arg;
};

static DWORD WINAPI thread_main(LPVOID p) {
    os_thread *t = p;
    t->fn(t->arg);
    return 0;
}

os_thread *os_thread_start(void (*fn)(void *), void *arg) {
    os_thread *t = calloc(1, sizeof *t);
    if (!t) return NULL;
    t->fn = fn;
    t->arg = arg;
    t->h = CreateThread(NULL, 0, thread_main, t, 0, NULL);
    if (!t->h) {
        free(t);
        return NULL;
    }
    return t;
}

void os_thread_join(os_thread *t) {
    WaitForSingleObject(t->h, INFINITE);
    CloseHandle(t->h);
    free(t);
}

struct os_signal {
    HANDLE event;
};

os_signal *os_signal_new(void) {
    os_signal *s = calloc(1, sizeof *s);
    /* Manual reset, initially not raised: once raised it stays so, and a raise that comes before
       the wait is not lost. */
    if (s) s->event = CreateEventW(NULL, TRUE, FALSE, NULL);
    return s;
}
void os_signal_raise(os_signal *s) { SetEvent(s->event); }
int os_signal_wait(os_signal *s, int ms) {
    return WaitForSingleObject(s->event, (DWORD)ms) == WAIT_OBJECT_0;
}
void os_signal_free(os_signal *s) {
    CloseHandle(s->event);
    free(s);
}

int os_remove_file(const char *path) {
    char16_t *w = ffm_test_utf16(path);
    const int ok = w && DeleteFileW((const wchar_t *)w);
    free(w);
    return ok;
}

#else
/* ---- POSIX -------------------------------------------------------------- */
#  include <dlfcn.h>
#  include <errno.h>
#  include <link.h>
#  include <pthread.h>
#  include <time.h>
#  include <unistd.h>

void *os_load_library(const char *path) {
    /* RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
       keeps the library's symbols from serving libraries loaded later. */
    void *lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) fprintf(stderr, "dlopen: %s\n", dlerror());
    return lib;
}

void *os_symbol(void *lib, const char *name) { return dlsym(lib, name); }

struct loaded_query {
    const char *name;
    int found;
};

static int match_loaded(struct dl_phdr_info *info, size_t size, void *data) {
    struct loaded_query *q = data;
    const char *slash = strrchr(info->dlpi_name, '/');
    const char *base = slash ? slash + 1 : info->dlpi_name;
    (void)size;
    /* Only the last path component is compared, so a library counts wherever it was loaded from.
       Returning 0 lets the iteration go on. */
    if (strcmp(base, q->name) == 0) q->found = 1;
    return 0;
}

int os_library_loaded(const char *file_name) {
    struct loaded_query q = {os_sibling_name(file_name), 0};
    dl_iterate_phdr(match_loaded, &q);
    return q.found;
}

/* Turns "ffmpeg-0.dll" into "ffmpeg-0.so"; a name without the ending, or of 250 characters or
   more, comes back as it is. Converted names sit in four buffers used in turn, so one is
   overwritten by the fourth conversion after it. */
const char *os_sibling_name(const char *dll_name) {
    static char names[4][256];
    static int next;
    const size_t n = strlen(dll_name);
    if (n < 4 || strcmp(dll_name + n - 4, ".dll") != 0 || n >= 250) return dll_name;
    char *out = names[next++ % 4];
    snprintf(out, 256, "%.*s.so", (int)(n - 4), dll_name);
    return out;
}

const char *os_exe_dir(void) {
    static char dir[4096];
    if (!dir[0]) {
        /* readlink writes no terminator, so one byte is held back for it. */
        const ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
        if (n <= 0) return "";
        dir[n] = 0;
        char *slash = strrchr(dir, '/');
        if (slash) slash[1] = 0;
    }
    return dir;
}

/* No conversion is needed here, but a copy is made because callers free the result on both
   platforms. */
char *os_library_text(const char *utf8) { return strdup(utf8); }
char *os_text_to_utf8(const char *text) { return strdup(text); }
/* The number Windows gives to UTF-8. */
unsigned os_ansi_code_page(void) { return 65001; }

struct os_thread {
    pthread_t t;
    void (*fn)(void *);
    void *arg;
};

static void *thread_main(void *p) {
    os_thread *t = p;
    t->fn(t->arg);
    return NULL;
}

os_thread *os_thread_start(void (*fn)(void *), void *arg) {
    os_thread *t = calloc(1, sizeof *t);
    if (!t) return NULL;
    t->fn = fn;
    t->arg = arg;
    if (pthread_create(&t->t, NULL, thread_main, t) != 0) {
        free(t);
        return NULL;
    }
    return t;
}

void os_thread_join(os_thread *t) {
    pthread_join(t->t, NULL);
    free(t);
}

/* A condition variable does not remember a wake-up; `raised`, guarded by the lock, does, so a
   raise before the wait still counts. */
struct os_signal {
    pthread_mutex_t lock;
    pthread_cond_t cond;
    int raised;
};

os_signal *os_signal_new(void) {
    os_signal *s = calloc(1, sizeof *s);
    if (!s) return NULL;
    pthread_mutex_init(&s->lock, NULL);
    pthread_cond_init(&s->cond, NULL);
    return s;
}

void os_signal_raise(os_signal *s) {
    pthread_mutex_lock(&s->lock);
    s->raised = 1;
    pthread_cond_broadcast(&s->cond);
    pthread_mutex_unlock(&s->lock);
}

/* Returns 1 once raised, or 0 after `ms` milliseconds. pthread_cond_timedwait takes an absolute
   time, so the deadline is worked out once. */
int os_signal_wait(os_signal *s, int ms) {
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += ms / 1000;
    deadline.tv_nsec += (long)(ms % 1000) * 1000000L;
    /* Carries into the seconds, as tv_nsec must stay below one billion: 1500 ms from 10.7 s gives
       11 s and 1.2 billion ns, which becomes 12.2 s. */
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    pthread_mutex_lock(&s->lock);
    /* The loop covers wake-ups without a raise; the fixed deadline keeps them from lengthening the
       wait. */
    while (!s->raised)
        if (pthread_cond_timedwait(&s->cond, &s->lock, &deadline) == ETIMEDOUT) break;
    /* Read under the lock after the loop, so a raise that arrives just as the time runs out is
       still reported. */
    const int raised = s->raised;
    pthread_mutex_unlock(&s->lock);
    return raised;
}

void os_signal_free(os_signal *s) {
    pthread_cond_destroy(&s->cond);
    pthread_mutex_destroy(&s->lock);
    free(s);
}

int os_remove_file(const char *path) { return unlink(path) == 0; }

#endif
