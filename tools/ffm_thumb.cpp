// ffm thumb FILE OUT.png|OUT.jpg [--size WxH] [--rotate 0-3] [--no-autorotate]
//                                [--at TIME|PERCENT] [--exact]
//
// Writes one picture of a file as an image. Without --at it is the first
// frame, as the library's first-frame grab gives it; with --at the engine
// seeks to the position. The picture is turned upright by the stream's
// display matrix unless --no-autorotate, then by --rotate.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ffm_transcode.h"
#include "ffm/ffm_easy.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_media.h"
#include "tools/ffm_os.h"
#include "tools/ffm_picture.h"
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

// The first frame, turned by `mode`, at `w` x `h` before the turn (-1: the
// stream's own size): the read path of the library's first-frame grab.
Status first_frame(Input &in, int w, int h, int mode, Picture *out) {
    const AVCodecParameters *par = in.video_stream()->codecpar;
    const OutputSettings s{FFM_PIXFMT_BGRA, w > 0 ? w : par->width, h > 0 ? h : par->height, mode};
    ReadPath path;
    ffm::Picture pic;
    in.start_call();
    Status r = read_picture(in, path, s, &pic);
    if (r.code() == Code::end_of_input) r = {Code::end_of_input, "no picture could be decoded"};
    if (!r.ok()) return r;
    keep_bgra(pic, out);
    return {};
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
    Input in;
    if (const Problem p =
            open_video(in, o.input, o.has_at ? OpenFor::information : OpenFor::first_picture))
        return fail(p.status, p.line);

    const int mode = rotation_for(in.video_stream(), o.autorotate, o.rotate);
    // --size is the size of the image written; the library and the decoder
    // scale before they turn.
    int w = -1, h = -1;
    if (o.width > 0) {
        w = swaps_sides(mode) ? o.height : o.width;
        h = swaps_sides(mode) ? o.width : o.height;
    }

    Picture picture;
    if (!o.has_at) {
        if (const Status s = first_frame(in, w, h, mode, &picture); !s.ok()) {
            const Problem p = input_problem(o.input, s);
            return fail(p.status, p.line);
        }
    } else {
        SeekRequest req;
        req.at = o.at;
        req.exact = o.exact;
        req.width = w;
        req.height = h;
        req.mode = mode;
        SeekResult found;
        if (const Status s = picture_at(in, req, &found); !s.ok()) {
            const Problem p = input_problem(o.input, s);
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
