/* The media commands: clip information, first frames, re-encoding, and
 * narrow names in the conversion code page. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "report.h"

/* Exercises the library's probing, frame grabbing and transcoding, and turns each outcome into
   report lines through out(). cmd_info, cmd_frames and cmd_encode walk their arguments and hand
   the work to probe, grab and encode; cmd_codepage sends one clip through all three helpers and
   then through the plug-in's slots. No state is shared between calls: grab and encode each make
   their own library object and give it back. Narrow names come from os_library_text and are freed
   by whoever asked for them. */
static void print_info(const char *name, const FFM_ClipInfo *ci) {
    uint32_t rate_bits;
    /* The raw bits are printed beside the decimal so that two reports can be compared exactly; a
       float rate of 25 shows as 25 0x41c80000. */
    memcpy(&rate_bits, &ci->video_frame_rate, sizeof rate_bits);
    out("info", "%s duration %d:%d:%d.%06d", name, ci->dur_hours, ci->dur_minutes, ci->dur_seconds,
        ci->dur_microseconds);
    out("info", "%s format_name %s", name, ci->format_name);
    out("info", "%s video_codec_name %s", name, ci->video_codec_name);
    out("info", "%s video_decoder_found %d", name, ci->video_decoder_found);
    out("info", "%s video_size %dx%d", name, ci->video_width, ci->video_height);
    out("info", "%s video_pixfmt %d", name, ci->video_pixfmt);
    out("info", "%s video_frame_rate %.9g 0x%08x", name, ci->video_frame_rate, rate_bits);
    out("info", "%s audio_codec_name %s", name, ci->audio_codec_name);
    out("info", "%s audio_decoder_found %d", name, ci->audio_decoder_found);
    out("info", "%s audio_sample_rate %d", name, ci->audio_sample_rate);
    out("info", "%s audio_channels %d", name, ci->audio_channels);
}

/* FFM_DetectionClipInfo on the narrow form of `path`; also checks that the
 * record is left alone on failure. */
static void probe(const Lib *lib, const char *path, const char *name) {
    char *narrow = os_library_text(path);
    FFM_ClipInfo ci;
    /* This pattern must be in place before the call, because the failure check below looks for it. */
    memset(&ci, 0x5A, sizeof ci);
    /* -1 marks a name that could not be converted; the library is not called then. */
    const int32_t rc = narrow ? lib->detect(narrow, &ci) : -1;
    free(narrow);
    out("info", "%s result %d", name, rc);
    if (rc == 1) {
        print_info(name, &ci);
        return;
    }
    int untouched = 1;
    /* One changed byte clears the flag for good. Padding is checked too, but a write of 0x5A
       itself would not show. */
    for (size_t i = 0; i < sizeof ci; ++i) untouched &= ((unsigned char *)&ci)[i] == 0x5A;
    out("info", "%s record_untouched %d", name, untouched);
}

int cmd_info(const Lib *lib, int argc, char **args) {
    for (int i = 0; i < argc; ++i) probe(lib, args[i], base_name(args[i]));
    return 0;
}

/* One grab on a fresh easy object; prints the size and the pixels' hash. */
static void grab(const Lib *lib, const char *narrow, const char *label, int32_t w, int32_t h,
                 int32_t mode) {
    FFM_EasyObj *obj = lib->create();
    uint8_t *px = NULL;
    /* Sizes that no picture can have: if the call leaves them alone, the report shows -7x-7. */
    int32_t ow = -7, oh = -7;
    const int32_t rc = obj ? lib->get_buffer(obj, narrow, &px, w, h, &ow, &oh, mode) : -1;
    char hex[17] = "-";
    /* Four bytes per pixel without gaps between rows, so a 97x61 picture hashes 23668 bytes.
       Without a usable picture the hash stays "-". */
    if (rc == 1 && px && ow > 0 && oh > 0) hash_hex(px, (size_t)ow * (size_t)oh * 4, hex);
    out("frame", "%s want %dx%d mode %d result %d size %dx%d bgra %s", label, w, h, mode, rc, ow,
        oh, hex);
    lib->release(obj);
}

int cmd_frames(const Lib *lib, int argc, char **args) {
    /* The stream's own size, an odd downscale, an upscale. */
    static const int32_t kSizes[][2] = {{-1, -1}, {97, 61}, {400, 300}};
    for (int i = 0; i < argc; ++i) {
        char *narrow = os_library_text(args[i]);
        if (!narrow) return 4;
        /* Each clip gives 3 sizes x 4 modes = 12 lines, with the mode changing fastest. */
        for (size_t s = 0; s < sizeof kSizes / sizeof kSizes[0]; ++s)
            for (int32_t mode = 0; mode < 4; ++mode)
                grab(lib, narrow, base_name(args[i]), kSizes[s][0], kSizes[s][1], mode);
        free(narrow);
    }
    return 0;
}

/* Progress callback; `user` is encode's array of three: calls so far, last position, positions out
   of order. Positions 1, 2, 2, 1 of a total of 2 leave 4, 1, 1: a repeat is accepted, a step back
   or a position beyond the total is counted. */
static int32_t FFM_CALL count_picture(FFM_EasyObj *obj, int32_t pos, int32_t total, intptr_t user) {
    int32_t *counts = (int32_t *)user;
    (void)obj;
    counts[0] += 1;
    if (pos < counts[1] || pos > total) counts[2] += 1; /* positions must not go back */
    counts[1] = pos;
    return 0;
}

/* Re-encodes `in` into `out` (both narrow) through the easy interface. */
static void encode(const Lib *lib, const char *in, const char *out_name, int32_t w, int32_t h,
                   const char *label) {
    FFM_EasyObj *obj = lib->easy_init();
    if (!obj) return;
    /* Passed to the library by address, like `p`, so both must live until the transcode has
       returned. */
    const int32_t size[2] = {w, h};
    FFM_EncParam p = {0, 400000, w, h, FFM_PIXFMT_YUV420P, 25, 12, 0, 4};
    int32_t counts[3] = {0, 0, 0};
    /* Each option's result is shifted to its own bit, so the report names the one that failed: if
       only the rotate option returns 1, rc is 0x8. */
    int32_t rc = lib->set_opt(obj, FFM_OPT_INPUT_FILE, (intptr_t)in);
    rc |= lib->set_opt(obj, FFM_OPT_OUT_PIXFMT, FFM_PIXFMT_YUV420P) << 1;
    rc |= lib->set_opt(obj, FFM_OPT_OUT_SIZE, (intptr_t)size) << 2;
    rc |= lib->set_opt(obj, FFM_OPT_ROTATE, FFM_ROTATE_NONE) << 3;
    rc |= lib->set_opt(obj, FFM_OPT_OUTPUT_FILE, (intptr_t)out_name) << 4;
    rc |= lib->set_opt(obj, FFM_OPT_ENCODE, 1) << 5;
    rc |= lib->set_opt(obj, FFM_OPT_ENC_PARAM, (intptr_t)&p) << 6;
    rc |= lib->set_opt(obj, FFM_OPT_TRANSCODE, 1) << 7;
    lib->process_notify(obj, count_picture, (intptr_t)counts);
    /* Runs only if every option returned 0; otherwise -1 is reported and the picture counts stay
       0. */
    const int32_t tc = rc == 0 ? lib->transcode(obj) : -1;
    lib->easy_cleanup(obj);
    out("encode", "%s options 0x%x transcode %d pictures %d backwards %d", label, rc, tc, counts[0],
        counts[2]);
}

int cmd_encode(const Lib *lib, int argc, char **args) {
    (void)argc;
    char *in = os_library_text(args[0]), *o = os_library_text(args[1]);
    if (!in || !o) return 4;
    encode(lib, in, o, atoi(args[2]), atoi(args[3]), base_name(args[1]));
    free(in);
    free(o);
    return 0;
}

/* The plug-in's open and render of CLIP by its UTF-16 name, as a host hands
 * it over, whatever the code page holds. */
static void plugin_named(const Lib *lib, const char *utf8) {
    const QMWDeCoderDesc *desc = lib->plugin_init();
    QMWDeCoderObj *obj = desc->slots.create_object();
    char16_t *wide = ffm_test_utf16(utf8);
    const int32_t opened = desc->slots.open_clip(obj, wide);
    out("codepage", "open_clip %d size %dx%d", opened, obj->info->width, obj->info->height);
    plugin_render(lib, &desc->slots, obj, "named");
    free(wide);
    desc->slots.destroy_object(obj);
    lib->plugin_release();
}

/* CLIP and OUT carry characters outside ASCII: every way a name reaches the
 * library in the conversion code page (probe, grab, output name) and as
 * UTF-16 (the plug-in's open). A name the code page cannot hold reaches the
 * plug-in only. */
int cmd_codepage(const Lib *lib, int argc, char **args) {
    (void)argc;
    out("plat.ansi_code_page", "%u", os_ansi_code_page());
    char *clip = os_library_text(args[0]), *o = os_library_text(args[1]);
    if (!clip || !o) {
        out("codepage", "unrepresentable");
        plugin_named(lib, args[0]);
        free(clip);
        free(o);
        return 0;
    }
    char hex[1024] = "";
    for (size_t i = 0; clip[i] && i < 400; ++i)
        snprintf(hex + 2 * i, 3, "%02x", (unsigned char)clip[i]);
    out("plat.narrow_name", "%s", hex);
    char *back = os_text_to_utf8(clip);
    out("codepage", "round_trip %d", back && strcmp(back, args[0]) == 0);
    free(back);

    probe(lib, args[0], "named");
    grab(lib, clip, "named", -1, -1, FFM_ROTATE_NONE);
    encode(lib, clip, o, 64, 48, "named");

    plugin_named(lib, args[0]);
    free(clip);
    free(o);
    return 0;
}
