/* The bridge commands, run against the sibling doubles that the caller put
 * beside the library (tests/bridge/doubles): each call's outcome, the lines
 * the double logged (double.log beside it), and the progress calls. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "report.h"

static const char kCmdline[] = "ffmpeg-0-11.dll";
static const char kRecord[] = "ffmpeg-0.dll";

static char *dir_file(const char *dir, const char *name) {
    char *p = malloc(strlen(dir) + strlen(name) + 1);
    if (p) strcat(strcpy(p, dir), name);
    return p;
}

/* Prints and removes the double's log. Paths in the application's directory
 * print as "<app>" and the rest of the name; "load"/"unload" lines are
 * counted instead. */
static void drain_log(const Lib *lib, const char *label) {
    char *path = dir_file(lib->dir, "double.log");
    size_t n = 0;
    unsigned char *bytes = path ? os_read_file(path, &n) : NULL;
    int loads = 0, unloads = 0;
    const char *app = os_exe_dir();
    char *text = bytes ? realloc(bytes, n + 1) : NULL;
    if (text) text[n] = 0;
    for (char *line = text, *next; line && *line; line = next) {
        next = strchr(line, '\n');
        if (next) *next++ = 0;
        if (strcmp(line, "load -") == 0) {
            ++loads;
            continue;
        }
        if (strcmp(line, "unload -") == 0) {
            ++unloads;
            continue;
        }
        char *u = os_text_to_utf8(line);
        const char *shown = u ? u : line;
        const char *at = *app ? strstr(shown, app) : NULL;
        if (at)
            out(label, "%.*s<app>/%s", (int)(at - shown), shown, at + strlen(app));
        else
            out(label, "%s", shown);
        free(u);
    }
    out(label, "loads %d unloads %d held %d %d", loads, unloads, os_library_loaded(kCmdline),
        os_library_loaded(kRecord));
    free(text ? text : (char *)bytes);
    if (path) os_remove_file(path);
    free(path);
}

static int32_t FFM_CALL on_progress(int32_t zero, int32_t v3, int32_t v4, int32_t v1, int32_t v2,
                                    intptr_t user) {
    out("progress", "%d %d %d %d %d %" PRIdPTR, zero, v3, v4, v1, v2, user);
    return 77;
}

/* The sizes and rotations given as "W H ROTATE" after IN and OUT (the
 * tests' table of command lines), and paths that a command line could
 * misread; the vectors go into the log. */
int cmd_bridge_args(const Lib *lib, int argc, char **args) {
    char *in = os_library_text(args[0]), *o = os_library_text(args[1]);
    if (!in || !o) return 4;
    for (int i = 2; i + 2 < argc; i += 3) {
        const int32_t w = atoi(args[i]), h = atoi(args[i + 1]), rotate = atoi(args[i + 2]);
        const int32_t rc = lib->by_file(o, w, h, in, rotate, 0, on_progress, 0, 4242);
        out("by_file", "%dx%d rotate %d result %d", w, h, rotate, rc);
        drain_log(lib, "log");
    }
    /* Protocol-like and option-like names, and Windows path forms: which
     * ones the sibling sees prefixed differs between platforms. */
    static const char *kPaths[] = {
        "-dash.avi",       "concat:a.avi|b.avi",        "C:\\clips\\in.avi",
        "C:/clips/in.avi", "\\\\server\\share\\in.avi", "sub/in.avi"};
    for (size_t i = 0; i < sizeof kPaths / sizeof kPaths[0]; ++i) {
        const int32_t rc = lib->by_file(o, 640, 480, kPaths[i], 0, 0, on_progress, 0, 1);
        out("plat.path", "%s result %d", kPaths[i], rc);
        drain_log(lib, "plat.path_log");
    }
    free(in);
    free(o);
    return 0;
}

typedef struct {
    const Lib *lib;
    const char *in, *o;
    os_signal *started;
    int32_t result;
} CancelRun;

static int32_t FFM_CALL on_started(int32_t zero, int32_t v3, int32_t v4, int32_t v1, int32_t v2,
                                   intptr_t user) {
    CancelRun *run = (CancelRun *)user;
    out("progress", "%d %d %d %d %d user", zero, v3, v4, v1, v2);
    os_signal_raise(run->started);
    return 0;
}

static void run_blocking(void *p) {
    CancelRun *run = p;
    run->result = run->lib->by_file(run->o, 640, 480, run->in, 0, 0, on_started, 0, (intptr_t)run);
}

/* A transcode that blocks in the sibling until FFM_TranscodeStop comes from
 * another thread. */
int cmd_bridge_cancel(const Lib *lib, int argc, char **args) {
    (void)argc;
    CancelRun run = {lib, os_library_text(args[0]), os_library_text(args[1]), os_signal_new(), -1};
    if (!run.in || !run.o || !run.started) return 4;
    os_thread *t = os_thread_start(run_blocking, &run);
    if (!t) return 4;
    const int started = os_signal_wait(run.started, 20000);
    out("cancel", "started %d held %d", started, os_library_loaded(kCmdline));
    const int32_t stop = lib->stop();
    os_thread_join(t);
    out("cancel", "stop_nonzero %d result %d", stop != 0, run.result);
    drain_log(lib, "log");
    /* With nothing running: the sibling is loaded, asked and released. */
    out("cancel", "idle_stop_nonzero %d", lib->stop() != 0);
    drain_log(lib, "log");
    os_signal_free(run.started);
    free((char *)run.in);
    free((char *)run.o);
    return 0;
}

static void frame_target(void) {}

static void received(const Lib *lib, const char *label) {
    char *path = dir_file(lib->dir, "received.bin");
    size_t n = 0;
    unsigned char *b = path ? os_read_file(path, &n) : NULL;
    char hex[17] = "-";
    if (b) hash_hex(b, n, hex);
    out(label, "received %lu bytes %s", (unsigned long)(b ? n : 0), hex);
    free(b);
    if (path) os_remove_file(path);
    free(path);
}

/* DVD mode and still images through "ffmpeg-0.dll": the parameter records,
 * the callbacks' registration, and the bitmap as the sibling received it. */
int cmd_bridge_records(const Lib *lib, int argc, char **args) {
    static const int32_t kImages[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 4}, {720, 576}};
    (void)argc;
    char *in = os_library_text(args[0]), *o = os_library_text(args[1]);
    if (!in || !o) return 4;
    int32_t rc = lib->dvd(o, in, 11, 12, on_progress, NULL, 13);
    out("dvd", "null_frame_proc result %d", rc);
    drain_log(lib, "log");
    rc = lib->dvd(o, in, -5, 6, on_progress, (void *)&frame_target, 7);
    out("dvd", "frame_proc result %d", rc);
    drain_log(lib, "plat.log"); /* the frame procedure's address */
    for (size_t i = 0; i < sizeof kImages / sizeof kImages[0]; ++i) {
        rc = lib->from_image(o, kImages[i][0], kImages[i][1], 21, 22, 23, on_progress, NULL, 24);
        out("image", "%dx%d result %d", kImages[i][0], kImages[i][1], rc);
        drain_log(lib, "log");
        received(lib, "image");
        char *bmp = dir_file(os_exe_dir(), "transtemp.bmp");
        size_t n = 0;
        unsigned char *b = bmp ? os_read_file(bmp, &n) : NULL;
        char hex[17] = "-";
        if (b) hash_hex(b, n, hex);
        out("image", "app_dir_bitmap %lu bytes %s", (unsigned long)(b ? n : 0), hex);
        free(b);
        free(bmp);
    }
    free(in);
    free(o);
    return 0;
}

/* No sibling beside the library: a decoy in the current directory must not
 * be loaded, and every export reports 0. */
int cmd_bridge_absent(const Lib *lib, int argc, char **args) {
    (void)argc;
    char *in = os_library_text(args[0]), *o = os_library_text(args[1]);
    if (!in || !o) return 4;
    out("absent", "by_file %d", lib->by_file(o, 640, 480, in, 0, 0, on_progress, 0, 1));
    out("absent", "stop %d", lib->stop());
    out("absent", "dvd %d", lib->dvd(o, in, 1, 2, on_progress, NULL, 3));
    out("absent", "image %d", lib->from_image(o, 8, 8, 1, 2, 3, on_progress, NULL, 4));
    out("absent", "held %d %d", os_library_loaded(kCmdline), os_library_loaded(kRecord));
    free(in);
    free(o);
    return 0;
}
