/* Test double of the parameter-record sibling "ffmpeg-0". Built in variants:
 *   DOUBLE_NO_FRAME_PROC / DOUBLE_NO_PROGRESS / DOUBLE_NO_TRANSCODE leave out one entry point.
 * Configuration (double.cfg): run_result, progress a b c d. Everything received
 * is logged; FFM_Transcode also copies its input file to "received.bin" beside
 * the double, so a test sees the file as it was when the transcode ran. */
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
DOUBLE_EXPORT int32_t FFM_Transcode(int32_t zero, const char *in_path, const char *out_path,
                                    FFM_TransParam *param, int32_t last) {
    int v[4];
    double_log("transcode", "%d %d", zero, last);
    double_log("in", "%s", in_path);
    double_log("out", "%s", out_path);
    double_log_hex("param", param, sizeof *param);
    double_copy_file(in_path, "received.bin");
    if (g_relay && g_record) double_log("record_reserved", "%d", g_record->reserved);
    if (g_relay && double_cfg_progress(v))
        double_log("progress_result", "%d", g_relay(g_record, v[0], v[1], v[2], v[3]));
    return double_cfg_int("run_result", 1);
}
#endif
