/*
 * ffm_report LIBRARY COMMAND ARGS...
 *
 *   info CLIP...                 clip information of each clip
 *   frames CLIP...               first frames in all four rotation modes
 *   encode IN OUT W H            re-encode IN into OUT at W x H
 *   plugin CLIP OTHER_CLIP       descriptor and clip objects, by byte offset
 *   codepage CLIP OUT            narrow names in the conversion code page
 *   bridge-args IN OUT [W H ROTATE]...
 *                                command lines handed to "ffmpeg-0-11.dll"
 *   bridge-cancel IN OUT         a cancel from a second thread
 *   bridge-records IN OUT        the records and bitmap of "ffmpeg-0.dll"
 *   bridge-absent IN OUT         no sibling beside the library
 *
 * Arguments are UTF-8 (taken from the wide command line on Windows). Exit
 * status 0 when the command ran; the report tells what happened.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "report.h"

#if defined(_WIN32)
#  include <windows.h>

#  include <shellapi.h> /* after windows.h */
#endif

void out(const char *key, const char *fmt, ...) {
    va_list ap;
    printf("%s ", key);
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    printf("\n");
    fflush(stdout);
}

const char *base_name(const char *path) {
    const char *b = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\') b = p + 1;
    return b;
}

void hash_hex(const void *bytes, size_t n, char hex[17]) {
    const unsigned char *b = bytes;
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    snprintf(hex, 17, "%016llx", (unsigned long long)h);
}

#define TAKE(field, name)                                       \
  do {                                                          \
    *(void **)&lib->field = os_symbol(lib->handle, name);       \
    if (!lib->field) {                                          \
      fprintf(stderr, "ffm_report: no entry point %s\n", name); \
      return 0;                                                 \
    }                                                           \
  } while (0)

static int load(Lib *lib, const char *path) {
    memset(lib, 0, sizeof *lib);
    const size_t dir_len = (size_t)(base_name(path) - path);
    if (dir_len >= sizeof lib->dir) return 0;
    memcpy(lib->dir, path, dir_len);
    lib->handle = os_load_library(path);
    if (!lib->handle) return 0;
    TAKE(global_init, "FFM_GlobalInit");
    TAKE(global_deinit, "FFM_GlobalDeInit");
    TAKE(create, "FFM_Create");
    TAKE(release, "FFM_Release");
    TAKE(detect, "FFM_DetectionClipInfo");
    TAKE(get_buffer, "FFM_GetBufferFromFile");
    TAKE(easy_init, "FFM_easyInit");
    TAKE(easy_cleanup, "FFM_easyCleanup");
    TAKE(set_opt, "FFM_easySetOpt");
    TAKE(get_info, "FFM_easyGetInfo");
    TAKE(transcode, "FFM_easyTransCode");
    TAKE(process_notify, "FFM_ProcessNotify");
    TAKE(get_object_type, "QMWDeCoder_GetObjectType");
    TAKE(plugin_init, "QMWDeCoder_PluginInit");
    TAKE(plugin_release, "QMWDeCoder_PluginRelease");
    TAKE(by_file, "FFM_TranscodeVideoByFile");
    TAKE(stop, "FFM_TranscodeStop");
    TAKE(dvd, "FFM_TranscodeDVDModeVideoByFile");
    TAKE(from_image, "FFM_TranscodeVideoFromImage");
    return 1;
}

static const struct {
    const char *name;
    int (*run)(const Lib *, int, char **);
    int min_args;
} kCommands[] = {
    {"info", cmd_info, 1},
    {"frames", cmd_frames, 1},
    {"encode", cmd_encode, 4},
    {"plugin", cmd_plugin, 2},
    {"codepage", cmd_codepage, 2},
    {"bridge-args", cmd_bridge_args, 2},
    {"bridge-cancel", cmd_bridge_cancel, 2},
    {"bridge-records", cmd_bridge_records, 2},
    {"bridge-absent", cmd_bridge_absent, 2},
};

static int run(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: ffm_report LIBRARY COMMAND ARGS...\n");
        return 2;
    }
    for (size_t i = 0; i < sizeof kCommands / sizeof kCommands[0]; ++i) {
        if (strcmp(argv[2], kCommands[i].name) != 0) continue;
        if (argc - 3 < kCommands[i].min_args) {
            fprintf(stderr, "ffm_report: %s needs %d arguments\n", argv[2], kCommands[i].min_args);
            return 2;
        }
        static Lib lib;
        if (!load(&lib, argv[1])) return 3;
        lib.global_init();
        const int rc = kCommands[i].run(&lib, argc - 3, argv + 3);
        lib.global_deinit();
        return rc;
    }
    fprintf(stderr, "ffm_report: unknown command %s\n", argv[2]);
    return 2;
}

#if defined(_WIN32)
int main(void) {
    int argc = 0;
    wchar_t **wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!wargv) return 2;
    char **argv = calloc((size_t)argc + 1, sizeof *argv);
    for (int i = 0; argv && i < argc; ++i) argv[i] = os_utf16_to_utf8((const char16_t *)wargv[i]);
    LocalFree(wargv);
    return argv ? run(argc, argv) : 2;
}
#else
int main(int argc, char **argv) { return run(argc, argv); }
#endif
