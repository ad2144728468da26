// ffm thumb FILE OUT.png|OUT.jpg [--size WxH] [--rotate 0-3] [--no-autorotate]
//                                [--at TIME|PERCENT] [--exact]
//
// Writes one picture of a file as an image. Without --at it is the first
// frame, from the library's first-frame grab; with --at the tool seeks and
// decodes by itself. The picture is turned upright by the stream's display
// matrix unless --no-autorotate, then by --rotate.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ffm/ffm_api.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_media.h"
#include "tools/ffm_os.h"
#include "tools/ffm_picture.h"
#include "tools/ffm_quiet.h"
#include "tools/ffm_seek.h"

namespace ffm::cli {

namespace {

struct Options {
    std::string input, output;
    int width = 0, height = 0;  // of the image written; 0: the picture's own
    int rotate = 0;
    bool autorotate = true;
    bool has_at = false;
    Position at;
    bool exact = false;
};

std::string parse(const Args &args, Options *o) {
    const std::vector<Option> table = {
        {"--size", true,
         [o](const std::string &v) { return parse_size(v, &o->width, &o->height); }},
        {"--rotate", true,
         [o](const std::string &v) -> std::string {
             if (!parse_int(v, 0, 3, &o->rotate))
                 return "--rotate wants 0, 1, 2 or 3, not '" + v + "'";
             return "";
         }},
        {"--no-autorotate", false,
         [o](const std::string &) {
             o->autorotate = false;
             return std::string();
         }},
        {"--at", true,
         [o](const std::string &v) {
             o->has_at = true;
             return parse_position(v, &o->at);
         }},
        {"--exact", false,
         [o](const std::string &) {
             o->exact = true;
             return std::string();
         }},
    };
    std::vector<std::string> files;
    const std::string bad = parse_options(args, table, &files);
    if (!bad.empty()) return bad;
    if (files.size() != 2) return "thumb needs FILE and OUT (.png, .jpg); see ffm thumb --help";
    if (o->exact && !o->has_at) return "--exact goes with --at";
    o->input = files[0];
    o->output = files[1];
    return "";
}

struct ObjReleaser {
    void operator()(FFM_EasyObj *o) const { FFM_Release(o); }
};

// The first frame through the library, turned by `mode`, at `w` x `h` before
// the turn (-1: the stream's own size).
bool first_frame(const std::string &path, int w, int h, int mode, bool verbose, Picture *out) {
    std::unique_ptr<FFM_EasyObj, ObjReleaser> obj(FFM_Create());
    if (!obj) return false;
    uint8_t *pixels = nullptr;
    int32_t ow = 0, oh = 0;
    // The engine prints notices of its own on both standard streams.
    const int32_t ok = quiet_library(verbose, [&] {
        return FFM_GetBufferFromFile(obj.get(), path.c_str(), &pixels, w, h, &ow, &oh, mode);
    });
    if (!ok || !pixels || ow <= 0 || oh <= 0) return false;
    out->width = ow;
    out->height = oh;
    out->bgra.assign(pixels, pixels + static_cast<size_t>(ow) * oh * 4);
    return true;
}

}  // namespace

int thumb(const Args &args, const Globals &g) {
    Options o;
    const std::string bad = parse(args, &o);
    if (!bad.empty()) return fail(kExitUsage, bad);
    ImageFormat format;
    const std::string unknown = image_format_for(o.output, &format);
    if (!unknown.empty()) return fail(kExitUsage, unknown);
    if (const Problem p = check_input(o.input)) return fail(p.status, p.line);
    if (const Problem p = check_output(o.input, o.output, g.overwrite))
        return fail(p.status, p.line);

    const int mode = rotation_for(o.input, o.autorotate, o.rotate);
    // --size is the size of the image written; the library and the decoder
    // scale before they turn.
    int w = -1, h = -1;
    if (o.width > 0) {
        w = swaps_sides(mode) ? o.height : o.width;
        h = swaps_sides(mode) ? o.width : o.height;
    }

    Picture picture;
    if (!o.has_at) {
        if (!first_frame(o.input, w, h, mode, g.verbose, &picture)) {
            const Problem p = explain_open_failure(o.input);
            return fail(p.status, p.line);
        }
    } else {
        SeekRequest req;
        req.path = o.input;
        req.at = o.at;
        req.exact = o.exact;
        req.width = w;
        req.height = h;
        req.mode = mode;
        SeekResult found;
        std::string why;
        if (const int status = picture_at(req, &found, &why)) {
            if (!why.empty()) return fail(status, why);
            const Problem p = explain_open_failure(o.input);
            return fail(p.status, p.line);
        }
        char buf[200];
        if (found.skipped_uniform) {
            std::snprintf(buf, sizeof buf,
                          "the picture at %.3f s is almost uniform; took the one at %.3f s",
                          found.asked, found.time);
            note(buf);
        } else if (found.all_uniform) {
            std::snprintf(buf, sizeof buf,
                          "every picture for %.0f s from %.3f s is almost uniform; took the one "
                          "at %.3f s",
                          kUniformSearchSeconds, found.asked, found.time);
            warn(buf);
        }
        if (g.verbose) {
            std::snprintf(buf, sizeof buf, "reached %.3f s by %s", found.time,
                          found.method.c_str());
            note(buf);
        }
        picture = std::move(found.picture);
    }
    // Until here an interrupt ends the tool at once, with nothing written;
    // from here the image is written whole before it counts.
    os::catch_interrupts();
    const std::string failed = write_image(picture, format, o.output);
    if (!failed.empty()) return fail(kExitFailed, failed);
    if (const int sig = os::interrupted()) return exit_interrupted(sig);
    return kExitOk;
}

}  // namespace ffm::cli
