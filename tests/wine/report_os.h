/*
 * The few operating-system services the report program needs, for POSIX and
 * for Windows (plain C). Text inside the program is UTF-8; it becomes the
 * library's narrow text (the conversion code page) only at the call.
 */
#ifndef FFM_REPORT_OS_H
#define FFM_REPORT_OS_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#  include <uchar.h>
#endif

#include "tests/support/utf16.h" /* ffm_test_utf16: UTF-8 to UTF-16 */

/* The library under test, loaded by its full path (UTF-8). Null on failure,
 * with a reason on standard error. */
void *os_load_library(const char *path);
void *os_symbol(void *lib, const char *name);
/* Whether a library file of this name (no directory) is loaded in the
 * process now, taking no load of its own. */
int os_library_loaded(const char *file_name);

/* The platform's file name of a sibling: "ffmpeg-0-11.dll" or ".so". */
const char *os_sibling_name(const char *dll_name);

/* The directory of the running executable, ending in its separator, as the
 * platform writes it (UTF-8). */
const char *os_exe_dir(void);

/* UTF-8 to the narrow text the library takes: UTF-8 on POSIX, the ANSI code
 * page on Windows. Null when a character has no form there. Free with free(). */
char *os_library_text(const char *utf8);
/* The reverse, for text the library or a sibling hands back. */
char *os_text_to_utf8(const char *library_text);
/* UTF-16 to UTF-8 (malloc'ed). */
char *os_utf16_to_utf8(const char16_t *s);

/* The process's ANSI code page on Windows; 65001 (UTF-8) on POSIX. */
unsigned os_ansi_code_page(void);

/* A thread running fn(arg), and a one-shot signal between two threads. */
typedef struct os_thread os_thread;
os_thread *os_thread_start(void (*fn)(void *), void *arg);
void os_thread_join(os_thread *t);
typedef struct os_signal os_signal;
os_signal *os_signal_new(void);
void os_signal_raise(os_signal *s);
/* 1 when raised within `ms` milliseconds. */
int os_signal_wait(os_signal *s, int ms);
void os_signal_free(os_signal *s);

/* Whole-file helpers on UTF-8 paths. */
unsigned char *os_read_file(const char *path, size_t *size);
int os_remove_file(const char *path);

#endif
