/* Test double of the parameter-record sibling "ffmpeg-0". Built in variants:
 *   DOUBLE_NO_FRAME_PROC / DOUBLE_NO_PROGRESS / DOUBLE_NO_TRANSCODE leave out one entry point.
 * Configuration (double.cfg): run_result, progress a b c d, progress_calls N
 * (reports made by each transcode, 1 by default), progress_pause_us U (the
 * time between two of them). Everything received is logged; FFM_Transcode
 * also copies its input file to "received.bin" beside the double, so a test
 * sees the file as it was when the transcode ran.
 *
 * Like the real sibling, it keeps what was registered last, process-wide, and
 * reads it at each report: it is not meant to be called from two threads at
 * once. */
#include <inttypes.h>

#include "double_support.h"
#include "ffm/ffm_sibling.h"

static FFM_RelayProc g_relay;
static FFM_TransProgress *g_record;

#ifndef DOUBLE_NO_FRAME_PROC
DOUBLE_EXPORT int32_t FFM_SetFrameProcCallback(int32_t zero, void *frame_proc, intptr_t user,
                                               intptr_t frame_proc_arg) {
    char proc[64];
    if (frame_proc)
        snprintf(proc, sizeof proc, "%p", frame_proc);
    else
        snprintf(proc, sizeof proc, "null");
    double_log("set_frame_proc", "%d %s %" PRIdPTR " %" PRIdPTR, zero, proc, user, frame_proc_arg);
    return 0;
}
#endif

#ifndef DOUBLE_NO_PROGRESS
DOUBLE_EXPORT int32_t FFM_SetProgressCallback2(int32_t zero, FFM_RelayProc relay,
                                               FFM_TransProgress *record) {
    g_relay = relay;
    g_record = record;
    double_log("set_progress", "%d %s %s", zero, relay ? "relay" : "null",
               record ? "record" : "null");
    return 0;
}
#endif

#ifndef DOUBLE_NO_TRANSCODE
static void pause_us(int us) {
    if (us <= 0) return;
#  if defined(_WIN32)
    Sleep((DWORD)((us + 999) / 1000));
#  else
    usleep((useconds_t)us);
#  endif
}

DOUBLE_EXPORT int32_t FFM_Transcode(int32_t zero, const char *in_path, const char *out_path,
                                    FFM_TransParam *param, int32_t last) {
    int v[4];
    double_log("transcode", "%d %d", zero, last);
    double_log("in", "%s", in_path);
    double_log("out", "%s", out_path);
    double_log_hex("param", param, sizeof *param);
    double_copy_file(in_path, "received.bin");
    if (g_relay && g_record) double_log("record_reserved", "%d", g_record->reserved);
    if (g_relay && double_cfg_progress(v)) {
        const int calls = double_cfg_int("progress_calls", 1);
        const int pause = double_cfg_int("progress_pause_us", 0);
        for (int i = 0; i < calls; ++i) {
            if (i > 0) pause_us(pause);
            double_log("progress_result", "%d", g_relay(g_record, v[0], v[1], v[2], v[3]));
        }
    }
    return double_cfg_int("run_result", 1);
}
#endif
