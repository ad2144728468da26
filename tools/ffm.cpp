// ffm: command-line front end of the library.
#include <cstdio>
#include <cstring>
#include <string>

#include "ffm/ffm_api.h"
#include "tools/ffm_cli.h"

extern "C" {
#include <libavutil/log.h>
}

namespace ffm::cli {

int fail(const std::string &message) {
    std::fprintf(stderr, "ffm: %s\n", message.c_str());
    return 1;
}

}  // namespace ffm::cli

namespace {

const char kUsage[] =
    "usage: ffm probe [--json] FILE\n"
    "       ffm thumb FILE OUT.png [--size WxH] [--rotate 0-3]\n"
    "       ffm convert IN OUT [--size WxH] [--rotate 0-3] [--qscale Q] [--fps N]\n"
    "                   [--gop N] [--bframes N] [--bitrate B]\n"
    "options: --verbose (show FFmpeg's log)\n";

struct Command {
    const char *name;
    int (*run)(const ffm::cli::Args &);
};

}  // namespace

int main(int argc, char **argv) {
    static const Command kCommands[] = {
        {"probe", ffm::cli::probe},
        {"thumb", ffm::cli::thumb},
        {"convert", ffm::cli::convert},
    };
    if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    ffm::cli::Args args;
    bool verbose = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--verbose"))
            verbose = true;
        else
            args.emplace_back(argv[i]);
    }
    av_log_set_level(verbose ? AV_LOG_INFO : AV_LOG_QUIET);
    FFM_GlobalInit();
    for (const Command &c : kCommands)
        if (!std::strcmp(argv[1], c.name)) return c.run(args);
    std::fputs(kUsage, stderr);
    return ffm::cli::fail(std::string("unknown command '") + argv[1] + "'");
}
