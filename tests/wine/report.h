/*
 * ffm_report: drives the published interface of the library it is given and
 * prints what it sees as plain "key value" lines, the same text for the same
 * inputs whatever the platform. The same source builds against ffmpeg.so and
 * ffmpeg.dll; a test runs both on the same files and compares the reports.
 * Lines that are meant to differ between platforms start with "plat.".
 */
#ifndef FFM_REPORT_H
#define FFM_REPORT_H

#include <stddef.h>
#include <stdint.h>

#include "ffm/ffm_api.h"
#include "ffm/ffm_bridge.h"
#include "ffm/ffm_easy.h"
#include "ffm/qmw_plugin.h"
#include "report_os.h"

/* The library's exports, taken by name as a host takes them. */
typedef struct Lib {
    void *handle;
    char dir[4096]; /* directory of the library file, with its separator */
    __typeof__(&FFM_GlobalInit) global_init;
    __typeof__(&FFM_GlobalDeInit) global_deinit;
    __typeof__(&FFM_Create) create;
    __typeof__(&FFM_Release) release;
    __typeof__(&FFM_DetectionClipInfo) detect;
    __typeof__(&FFM_GetBufferFromFile) get_buffer;
    __typeof__(&FFM_easyInit) easy_init;
    __typeof__(&FFM_easyCleanup) easy_cleanup;
    __typeof__(&FFM_easySetOpt) set_opt;
    __typeof__(&FFM_easyGetInfo) get_info;
    __typeof__(&FFM_easyTransCode) transcode;
    __typeof__(&FFM_ProcessNotify) process_notify;
    __typeof__(&QMWDeCoder_GetObjectType) get_object_type;
    __typeof__(&QMWDeCoder_PluginInit) plugin_init;
    __typeof__(&QMWDeCoder_PluginRelease) plugin_release;
    __typeof__(&FFM_TranscodeVideoByFile) by_file;
    __typeof__(&FFM_TranscodeStop) stop;
    __typeof__(&FFM_TranscodeDVDModeVideoByFile) dvd;
    __typeof__(&FFM_TranscodeVideoFromImage) from_image;
} Lib;

/* Prints one report line: "key value...". */
void out(const char *key, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
/* The last path component of a UTF-8 path (either separator). */
const char *base_name(const char *path);
/* FNV-1a, 64 bits, as 16 hex digits into `hex` (17 bytes). */
void hash_hex(const void *bytes, size_t n, char hex[17]);

/* Draws the clip object's clip through its render slot into a picture of its
 * size: "plugin object WHEN render RESULT picture HASH drawn 0|1". */
void plugin_render(const Lib *lib, const QMWDeCoderSlots *s, QMWDeCoderObj *o, const char *when);

/* The commands; `args` are the command's own arguments (UTF-8). Each returns
 * the process's exit status: 0 when it could run, whatever it reported. */
int cmd_info(const Lib *lib, int argc, char **args);
int cmd_frames(const Lib *lib, int argc, char **args);
int cmd_encode(const Lib *lib, int argc, char **args);
int cmd_plugin(const Lib *lib, int argc, char **args);
int cmd_codepage(const Lib *lib, int argc, char **args);
int cmd_bridge_args(const Lib *lib, int argc, char **args);
int cmd_bridge_cancel(const Lib *lib, int argc, char **args);
int cmd_bridge_records(const Lib *lib, int argc, char **args);
int cmd_bridge_absent(const Lib *lib, int argc, char **args);

#endif
