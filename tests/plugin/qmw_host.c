/*
 * qmw_host: a minimal host of the decoder plug-in, in C. It knows only the
 * published plug-in interface: it loads the plug-in library, takes the three
 * entry points by name, and draws a clip's first frame into a picture of its
 * own, which it writes out as raw BGRA.
 *
 *   qmw_host PLUGIN_LIBRARY CLIP OUT.bgra
 *
 * Prints "<plug-in name>: WIDTHxHEIGHT" as its last line and exits 0 when the
 * frame was drawn (the media engine prints notices of its own before it).
 *
 * The host values of the render slot describe its picture to the raster
 * library: a10 its address, a2/a3 the position, a4/a5 its size, a6 the
 * stride and a7 the bytes per pixel (see ztraster/ztraster.h).
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ffm/qmw_plugin.h"
#include "tests/support/utf16.h"

typedef QMWDeCoderGUID *(*GetObjectTypeProc)(QMWDeCoderGUID *);
typedef QMWDeCoderDesc *(*PluginInitProc)(void);
typedef void (*PluginReleaseProc)(void);

static int fail(const char *what) {
    fprintf(stderr, "qmw_host: %s\n", what);
    return 1;
}

/* The plug-in's name as ASCII, for the report. */
static void ascii_name(const char16_t *name, char *out, size_t size) {
    size_t n = 0;
    for (; name && *name && n + 1 < size; ++name) out[n++] = *name < 0x80 ? (char)*name : '?';
    out[n] = 0;
}

static int write_picture(const char *file, const uint8_t *bytes, size_t n) {
    FILE *f = fopen(file, "wb");
    if (!f) return 0;
    const int ok = fwrite(bytes, 1, n, f) == n;
    return fclose(f) == 0 && ok;
}

/* Opens the clip on a new object and draws its first frame into a picture of
 * the clip's size. */
static int draw(const QMWDeCoderSlots *s, const char *name, const char *clip,
                const char *out_file) {
    QMWDeCoderObj *obj = s->create_object();
    if (!obj) return fail("cannot create a clip object");
    char16_t *path = ffm_test_utf16(clip); /* the command line is UTF-8 */
    int rc = 1;
    if (!path || s->open_clip(obj, path) != 0) {
        fail("the plug-in cannot open the clip");
    } else {
        const int32_t w = obj->info->width, h = obj->info->height;
        const size_t stride = (size_t)w * 4;
        uint8_t *picture = calloc((size_t)h, stride);
        if (!picture) {
            fail("out of memory");
        } else if (s->render_frame(obj, 0, 0, w, h, (intptr_t)stride, 4, 0, 0, (intptr_t)picture) !=
                   0) {
            fail("the plug-in cannot render the clip");
        } else if (!write_picture(out_file, picture, stride * (size_t)h)) {
            fail("cannot write the picture");
        } else {
            printf("%s: %dx%d\n", name, (int)w, (int)h);
            rc = 0;
        }
        free(picture);
    }
    free(path);
    s->destroy_object(obj);
    return rc;
}

int main(int argc, char **argv) {
    if (argc != 4) return fail("usage: qmw_host PLUGIN_LIBRARY CLIP OUT.bgra");
    void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) return fail(dlerror());
    GetObjectTypeProc get_type = (GetObjectTypeProc)dlsym(lib, "QMWDeCoder_GetObjectType");
    PluginInitProc init = (PluginInitProc)dlsym(lib, "QMWDeCoder_PluginInit");
    PluginReleaseProc release = (PluginReleaseProc)dlsym(lib, "QMWDeCoder_PluginRelease");
    if (!get_type || !init || !release) return fail("not a decoder plug-in");

    /* A host tells its plug-ins apart by their object type. */
    static const QMWDeCoderGUID kDecoder = {
        0xA1E43B0Bu, 0x1103, 0x4721, {0xB0, 0x6D, 0x09, 0x9A, 0xF2, 0x88, 0x27, 0xA0}};
    QMWDeCoderGUID type;
    if (get_type(&type) != &type || memcmp(&type, &kDecoder, sizeof type) != 0)
        return fail("the plug-in is not a decoder");

    const QMWDeCoderDesc *desc = init();
    if (!desc) return fail("the plug-in has no descriptor");
    const QMWDeCoderSlots slots = desc->slots;
    char name[64];
    ascii_name(desc->name, name, sizeof name);
    slots.global_init();
    const int rc = draw(&slots, name, argv[2], argv[3]);
    slots.global_deinit();
    release();
    return rc;
}
