// ffm: command-line front end of the library.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/ffm_text.h"
#include "engine/ffm_pixfmt.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#ifndef FFM_VERSION
#  error "FFM_VERSION must give the project's version"
#endif

namespace {

// Splits the command line in one pass into global flags, a command name and that command's own
// arguments, then answers --version, then help, and otherwise runs the command and returns its
// status. One table ties a name to its function and help text, and both dispatch and help search
// it. The log level and the library's global setup come just before the command runs, so version,
// help and unknown names end without them. The texts repeat exit statuses and options defined
// elsewhere and have to be kept in step by hand.
const char kUsage[] =
    "usage: ffm [FLAGS] COMMAND [ARGS]\n"
    "\n"
    "commands:\n"
    "  probe    FILE             clip information (--json: ffprobe-like JSON)\n"
    "  thumb    FILE OUT.png     one picture of a clip as PNG or JPEG\n"
    "  convert  IN OUT           re-encode the video of a clip\n"
    "  help     COMMAND          a command's options (also: ffm COMMAND --help)\n"
    "\n"
    "flags, before or after the command:\n"
    "  -y, --overwrite   replace an output file that exists\n"
    "  --verbose         show FFmpeg's log and the library's own messages\n"
    "  -h, --help        this text\n"
    "  --version         the version of ffm and of the FFmpeg libraries in use\n"
    "  --                what follows is no option (a file named \"-y\")\n"
    "\n"
    "exit status: 0 done; 1 the work failed; 2 bad command line; 3 the input cannot\n"
    "be read; 4 the input has no usable video; 5 the output is refused (it is the\n"
    "input, or exists without -y); 130 interrupted by SIGINT (Ctrl-C), 143 by SIGTERM\n";

const char kProbeHelp[] =
    "usage: ffm probe [--json] FILE\n"
    "\n"
    "Prints the clip information: container, duration, size and bit rate, the\n"
    "first video stream (codec, size, pixel format, frame rate, display rotation)\n"
    "and the first audio stream.\n"
    "\n"
    "  --json   as JSON: the library's record (format_name, duration, video, audio)\n"
    "           and, in ffprobe's names, \"format\" and \"streams\"\n";

const char kThumbHelp[] =
    "usage: ffm thumb FILE OUT [--at TIME|PERCENT] [--exact] [--size WxH]\n"
    "                          [--rotate 0-3] [--no-autorotate]\n"
    "\n"
    "Writes one picture of FILE as an image; its format follows OUT's name:\n"
    ".png (RGB, no alpha) or .jpg/.jpeg. Without --at it is the first frame.\n"
    "\n"
    "  --at TIME|PERCENT  the first picture at or after a time from the start of\n"
    "                     the video (SECONDS, MM:SS, HH:MM:SS, with a fraction) or\n"
    "                     a percentage of its duration (\"10%\"); an almost uniform\n"
    "                     (black) picture there gives way to the next that is not,\n"
    "                     up to 10 s later\n"
    "  --exact            with --at: the picture at the time, even a black one\n"
    "  --size WxH         the size of the image written\n"
    "  --rotate 0-3       a further turn: 1 a quarter to the left, 2 a half turn,\n"
    "                     3 a quarter to the right\n"
    "  --no-autorotate    leave out the turn of the stream's display matrix\n";

const char kConvertHelp[] =
    "usage: ffm convert IN OUT [--size WxH] [--rotate 0-3] [--no-autorotate]\n"
    "                          [--qscale Q] [--fps N] [--gop N] [--bframes N]\n"
    "                          [--bitrate B]\n"
    "\n"
    "Re-encodes the first video stream of IN into OUT. The container follows\n"
    "OUT's name and the video codec is its default, at a fixed quantiser; audio\n"
    "and subtitles are not carried. Every picture keeps its time, and the\n"
    "pixels their shape. Progress goes to standard error. Ctrl-C ends the work\n"
    "early with a playable OUT holding what was encoded so far.\n"
    "\n"
    "  --size WxH       the output's size (default: the input's, turned)\n"
    "  --rotate 0-3     a further turn: 1 a quarter to the left, 2 a half turn,\n"
    "                   3 a quarter to the right\n"
    "  --no-autorotate  leave out the turn of the stream's display matrix\n"
    "  --qscale Q       quantiser, 1 (best) to 31 (default 4)\n"
    "  --fps N          N pictures a second, and a clock of 1/N s on which the\n"
    "                   pictures keep their times (default: the input's rate, on\n"
    "                   a clock as fine as its times where the container keeps\n"
    "                   them)\n"
    "  --gop N          key frame distance (default 12)\n"
    "  --bframes N      largest run of B-frames (default 0)\n"
    "  --bitrate B      bit rate written into the headers\n";

struct Command {
    const char *name;
    int (*run)(const ffm::cli::Args &, const ffm::cli::Globals &);
    const char *help;
};

// A new command needs a row here and a line in kUsage. "help" has no row, since main turns it into
// a help request before any lookup.
const Command kCommands[] = {
    {"probe", ffm::cli::probe, kProbeHelp},
    {"thumb", ffm::cli::thumb, kThumbHelp},
    {"convert", ffm::cli::convert, kConvertHelp},
};

const Command *find_command(const std::string &name) {
    for (const Command &c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

// FFmpeg packs micro into the low 8 bits, minor into the next 8 and major above them: 0x3A8664
// reads as 58.134.100.
std::string version_text(unsigned v) {
    return std::to_string(AV_VERSION_MAJOR(v)) + "." + std::to_string(AV_VERSION_MINOR(v)) + "." +
           std::to_string(AV_VERSION_MICRO(v));
}

void print_version() {
    using ffm::cli::print;
    print(stdout, "ffm %s\n", FFM_VERSION);
    print(stdout, "FFmpeg libraries: libavformat %s, libavcodec %s, libavutil %s, libswscale %s\n",
          version_text(avformat_version()).c_str(), version_text(avcodec_version()).c_str(),
          version_text(avutil_version()).c_str(), version_text(swscale_version()).c_str());
}

}  // namespace

namespace ffm::cli {

const char *command_help(const std::string &command) {
    const Command *c = find_command(command);
    return c ? c->help : nullptr;
}

}  // namespace ffm::cli

namespace {

// The command line without the program's name, as UTF-8.
int run(const std::vector<std::string> &argv) {
    using namespace ffm::cli;
    Globals g;
    bool help = false, version = false, options_done = false;
    std::string command;
    Args args;
    for (const std::string &a : argv) {
        if (!options_done) {
            if (a == "--") {
                options_done = true;
                if (!command.empty()) args.push_back(a);
                continue;
            }
            if (a == "-y" || a == "--overwrite") {
                g.overwrite = true;
                continue;
            }
            if (a == "--verbose") {
                g.verbose = true;
                continue;
            }
            if (a == "-h" || a == "--help") {
                help = true;
                continue;
            }
            if (a == "--version") {
                version = true;
                continue;
            }
        }
        if (command.empty() && (options_done || a.empty() || a[0] != '-')) {
            command = a;
            if (options_done) args.push_back("--");
        } else
            args.push_back(a);
    }
    if (version) {
        print_version();
        return kExitOk;
    }
    if (command == "help") {
        help = true;
        command = args.empty() ? "" : args[0];
    }
    if (help) {
        if (command.empty()) {
            print(stdout, "%s", kUsage);
            return kExitOk;
        }
        const char *text = command_help(command);
        if (!text) return fail(kExitUsage, "unknown command '" + command + "'; see ffm --help");
        print(stdout, "%s", text);
        return kExitOk;
    }
    if (command.empty()) {
        print(stderr, "%s", kUsage);
        return kExitUsage;
    }
    const Command *c = find_command(command);
    if (!c) return fail(kExitUsage, "unknown command '" + command + "'; see ffm --help");

    ffm::cli::set_up_log(g.verbose);
    ffm::pixfmt_table_init();
    return c->run(args, g);
}

}  // namespace

#ifdef _WIN32
// The wide command line, converted to UTF-8 without a code page on the way:
// the narrow one is the ANSI code page's, where a character it lacks becomes
// a look-alike ("caf\u00e9" turns into "cafe", which may be another file) or
// a question mark.
extern "C" int wmain(int argc, wchar_t **argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const ffm::FilePath a = ffm::FilePath::from_utf16(reinterpret_cast<char16_t *>(argv[i]));
        if (!a.valid())
            return ffm::cli::fail(ffm::cli::kExitUsage,
                                  "argument " + std::to_string(i) +
                                      " is no valid UTF-16 text (an unpaired surrogate)");
        args.push_back(a.shown());
    }
    return run(args);
}
#else
int main(int argc, char **argv) { return run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
