/* Test double of the command-line sibling "ffmpeg-0-11". Built in variants:
 *   DOUBLE_NO_MEDIA_INFO / DOUBLE_NO_RUN / DOUBLE_NO_CANCEL  leave out one entry point;
 *   DOUBLE_BLOCKING  FFT_TransRun reports progress 1 2 3 4 once, then waits
 *                    until FFT_TransCancel is called (or 30 s pass).
 * Configuration (double.cfg): info_result, has_video, has_audio, sample_rate,
 * frame_rate, run_result, progress a b c d. Everything received is logged. */
#include <inttypes.h>
#include <pthread.h>
#include <time.h>

#include "double_support.h"
#include "ffm/ffm_sibling.h"

#ifndef DOUBLE_NO_MEDIA_INFO
DOUBLE_EXPORT int32_t FFT_GetMediaInfo(const char *in_path, FFT_MediaInfo *info) {
    double_log("media_info_path", "%s", in_path);
    const int result = double_cfg_int("info_result", 0);
    if (result == 0) {
        /* The bytes the bridge must not care about. */
        memset(info, 0xA5, sizeof *info);
        info->has_video = double_cfg_int("has_video", 1);
        info->has_audio = double_cfg_int("has_audio", 1);
        info->sample_rate = double_cfg_int("sample_rate", 48000);
        info->frame_rate = double_cfg_float("frame_rate", 25.0f);
    }
    return result;
}
#endif

#ifdef DOUBLE_BLOCKING
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_cond = PTHREAD_COND_INITIALIZER;
static int g_cancelled;

/* Until cancelled or 30 s have passed; returns whether it was cancelled. */
static int wait_for_cancel(void) {
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 30;
    pthread_mutex_lock(&g_lock);
    while (!g_cancelled)
        if (pthread_cond_timedwait(&g_cond, &g_lock, &deadline) != 0) break;
    const int cancelled = g_cancelled;
    pthread_mutex_unlock(&g_lock);
    return cancelled;
}
#endif

#ifndef DOUBLE_NO_RUN
/* Argument slots are 256 bytes apart in one block and zero after each
 * argument's terminator. */
static int slots_well_formed(int32_t argc, char **argv) {
    int32_t i;
    size_t k;
    for (i = 0; i < argc; ++i) {
        if (argv[i] != argv[0] + 256 * i) return 0;
        for (k = strlen(argv[i]); k < 256; ++k)
            if (argv[i][k] != 0) return 0;
    }
    return 1;
}

DOUBLE_EXPORT int32_t FFT_TransRun(FFM_RelayProc relay, FFM_TransProgress *record, int32_t argc,
                                   char **argv) {
    int32_t i;
    int v[4];
    double_log("run_argc", "%d", argc);
    for (i = 0; i < argc; ++i) double_log("arg", "%s", argv[i]);
    double_log("slots", "%s", slots_well_formed(argc, argv) ? "ok" : "bad");
    double_log("record_reserved", "%d", record->reserved);
    if (double_cfg_progress(v))
        double_log("progress_result", "%d", relay(record, v[0], v[1], v[2], v[3]));
#  ifdef DOUBLE_BLOCKING
    pthread_mutex_lock(&g_lock);
    g_cancelled = 0;
    pthread_mutex_unlock(&g_lock);
    relay(record, 1, 2, 3, 4); /* tells the test that the run is under way */
    if (!wait_for_cancel()) {
        double_log("run_end", "%s", "timeout");
        return 99;
    }
    double_log("run_end", "%s", "cancelled");
#  endif
    return double_cfg_int("run_result", 1);
}
#endif

#ifndef DOUBLE_NO_CANCEL
DOUBLE_EXPORT int32_t FFT_TransCancel(void) {
    double_log("cancel", "%s", "-");
#  ifdef DOUBLE_BLOCKING
    pthread_mutex_lock(&g_lock);
    g_cancelled = 1;
    pthread_cond_broadcast(&g_cond);
    pthread_mutex_unlock(&g_lock);
#  endif
    return 0;
}
#endif
