/* The plug-in command: the descriptor and clip objects read by byte offset,
 * as a host of this build's pointer size reads them. In a 32-bit build these
 * are the interface's own offsets. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "report.h"

#define PTR ((size_t)sizeof(void *))
#define K32 (sizeof(void *) == 4)

/* Descriptor and clip object offsets: the 32-bit interface, or the naturally
 * aligned 64-bit counterparts. Written out here, not taken from the header. */
#define DESC_NAME (K32 ? 20u : 24u)
#define DESC_DESCRIPTION (K32 ? 24u : 32u)
/* The sixteen slots are pointers that follow one another, so slot 16 is the first offset past the
   table: 28 + 4 * 16 = 92 in a 32-bit build, 40 + 8 * 16 = 168 in a 64-bit one. */
#define DESC_SLOT(n) ((K32 ? 28u : 40u) + PTR * (size_t)(n))
#define OBJ_INFO 24u
#define OBJ_PATH_CELL (K32 ? 32u : 40u)

/* Copying with memcpy lets any byte offset be read, whatever its alignment and whatever type the
   record was declared with. */
static uint32_t word_at(const void *rec, size_t off) {
    uint32_t v;
    memcpy(&v, (const unsigned char *)rec + off, sizeof v);
    return v;
}

static void *ptr_at(const void *rec, size_t off) {
    void *p;
    memcpy(&p, (const unsigned char *)rec + off, sizeof p);
    return p;
}

/* Writes two digits a byte and lets sprintf end the string, so outbuf needs 2 * n + 1 characters:
   33 for a 16-byte guid. With n at 0 nothing is written, not even the terminator. */
static void hex_bytes(const void *p, size_t n, char *outbuf) {
    for (size_t i = 0; i < n; ++i) sprintf(outbuf + 2 * i, "%02x", ((const unsigned char *)p)[i]);
}

static void print_utf16(const char *key, const char16_t *s) {
    char *u = s ? os_utf16_to_utf8(s) : NULL;
    out("plugin", "%s %s", key, u ? u : "(null)");
    free(u);
}

/* Runs once on the first descriptor and again after the re-initialization, so its lines appear
   twice in a full report. */
static void descriptor(const Lib *lib, const QMWDeCoderDesc *d) {
    char hex[64];
    hex_bytes((const unsigned char *)d + 4, 16, hex);
    out("plugin", "desc header %u guid %s", word_at(d, 0), hex);
    QMWDeCoderGUID type;
    /* Cleared first, so that a match with the descriptor's 16 bytes has to come from the call and
       not from leftover stack contents. */
    memset(&type, 0, sizeof type);
    const int same =
        lib->get_object_type(&type) == &type && memcmp(&type, (const char *)d + 4, 16) == 0;
    out("plugin", "object_type_equals_desc %d", same);
    print_utf16("desc name", ptr_at(d, DESC_NAME));
    print_utf16("desc description", ptr_at(d, DESC_DESCRIPTION));
    out("plugin", "desc name_and_description_apart %d",
        ptr_at(d, DESC_NAME) != ptr_at(d, DESC_DESCRIPTION));
    /* A slot is called only when it equals this export, which is called with no arguments; other
       slots are just reported as null or set. The starting rc of -1 keeps "returns 0" off slots
       that were not called. */
    void *noop = os_symbol(lib->handle, "FFM_GlobalDeInit");
    for (int s = 0; s < 16; ++s) {
        void *fn = ptr_at(d, DESC_SLOT(s));
        int32_t rc = -1;
        if (fn == noop) rc = ((QMWDeCoderProc)fn)();
        out("plugin", "desc slot %d %s%s", s,
            fn == NULL   ? "null"
            : fn == noop ? "noop"
                         : "set",
            rc == 0 ? " returns 0" : "");
    }
    /* Words the plug-in zeroes, at their offsets after the slot table. */
    const size_t tail = DESC_SLOT(16);
    /* Offsets 92, 96, 100, 108 and 124 in a 32-bit build. */
    const size_t zero_words[] = {tail, tail + 4, tail + 8, tail + 16, tail + 32};
    for (size_t i = 0; i < sizeof zero_words / sizeof zero_words[0]; ++i)
        out("plugin", "desc zero_word %lu %u", (unsigned long)i, word_at(d, zero_words[i]));
    if (K32) out("plat.desc_tail_offset", "%lu", (unsigned long)tail);
}

static void info_block(const char *when, const QMWDeCoderObj *o) {
    const void *info = ptr_at(o, OBJ_INFO);
    /* Holds 24 words, the 96 bytes in steps of 4. The size given to snprintf shrinks with the text
       already there, so long values are cut short and cannot run past the buffer. */
    char words[256] = "";
    for (size_t off = 0; off < 96; off += 4)
        snprintf(words + strlen(words), sizeof words - strlen(words), " %d",
                 (int)word_at(info, off));
    out("plugin", "object %s info%s", when, words);
}

static void path_text(const char *when, const QMWDeCoderObj *o) {
    /* The object holds a pointer to a cell that in turn points to the text. A null cell and a null
       text are told apart in the output, as "(no cell)" and "(none)". */
    char16_t **cell = ptr_at(o, OBJ_PATH_CELL);
    const char16_t *text = cell ? *cell : NULL;
    char *u = text ? os_utf16_to_utf8(text) : NULL;
    out("plugin", "object %s path %s", when, u ? base_name(u) : cell ? "(none)" : "(no cell)");
    free(u);
}

void plugin_render(const Lib *lib, const QMWDeCoderSlots *s, QMWDeCoderObj *o, const char *when) {
    const int32_t w = ((QMWDeCoderMediaInfo *)ptr_at(o, OBJ_INFO))->width;
    const int32_t h = ((QMWDeCoderMediaInfo *)ptr_at(o, OBJ_INFO))->height;
    const size_t stride = (size_t)(w > 0 ? w : 1) * 4;
    uint8_t *pic = calloc((size_t)(h > 0 ? h : 1), stride);
    const int32_t rc = s->render_frame(o, 0, 0, w, h, (intptr_t)stride, 4, 0, 0, (intptr_t)pic);
    const size_t bytes = stride * (size_t)(h > 0 ? h : 1);
    char hex[17];
    hash_hex(pic, bytes, hex);
    int drawn = 0;
    for (size_t i = 0; i < bytes && !drawn; ++i) drawn = pic[i] != 0;
    out("plugin", "object %s render %d picture %s drawn %d", when, rc, hex, drawn);
    free(pic);
    (void)lib;
}

int cmd_plugin(const Lib *lib, int argc, char **args) {
    (void)argc;
    QMWDeCoderDesc *d = lib->plugin_init();
    if (!d) return 4;
    const QMWDeCoderDesc *again = lib->plugin_init();
    out("plugin", "init_twice_same %d", again == d);
    descriptor(lib, d);

    const QMWDeCoderSlots *s = &d->slots;
    QMWDeCoderObj *o = s->create_object();
    char hex[64];
    hex_bytes((const unsigned char *)o + 4, 16, hex);
    out("plugin", "object header %u guid %s", word_at(o, 0), hex);
    info_block("created", o);
    path_text("created", o);
    plugin_render(lib, s, o, "created");

    char16_t *first = ffm_test_utf16(args[0]), *second = ffm_test_utf16(args[1]);
    char16_t *missing = ffm_test_utf16("no-such-clip.avi");
    out("plugin", "open first %d", s->open_clip(o, first));
    info_block("first", o);
    path_text("first", o);
    plugin_render(lib, s, o, "first");
    out("plugin", "open missing %d", s->open_clip(o, missing));
    info_block("after_missing", o);
    path_text("after_missing", o);
    out("plugin", "open second %d", s->open_clip(o, second));
    info_block("second", o);
    path_text("second", o);
    plugin_render(lib, s, o, "second");
    out("plugin", "destroy %d destroy_null %d", s->destroy_object(o), s->destroy_object(NULL));
    free(first);
    free(second);
    free(missing);

    lib->plugin_release();
    lib->plugin_release();
    d = lib->plugin_init();
    out("plugin", "reinit");
    descriptor(lib, d);
    lib->plugin_release();
    return 0;
}
