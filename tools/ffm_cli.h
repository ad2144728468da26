// Sub-commands of the ffm command-line tool and what they share: exit
// statuses, one-line messages and option parsing. Each command returns the
// process's exit status and prints a one-line reason on standard error when
// it fails.
#ifndef FFM_CLI_H
#define FFM_CLI_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace ffm::cli {

using Args = std::vector<std::string>;

// Exit statuses (documented in the README and by `ffm --help`).
enum Exit {
    kExitOk = 0,
    kExitFailed = 1,  // the work itself failed: encoding, writing the output
    kExitUsage = 2,   // the command line: unknown option, bad value, size too large
    kExitInput = 3,   // the input cannot be read: no such file, permission, a directory, empty
    kExitMedia = 4,   // the input is no usable video: not media, no video stream, no decoder
    kExitOutput = 5,  // the output is refused: it is the input, it exists, it is a directory
};
// An interrupt ends a command with 128 + its signal number: 130 for SIGINT
// (Ctrl-C), 143 for SIGTERM.
inline int exit_interrupted(int signal) { return 128 + signal; }

// Flags every command takes, before or after the command's name.
struct Globals {
    bool verbose = false;    // --verbose: FFmpeg's own log on standard error
    bool overwrite = false;  // -y, --overwrite: an existing output may be replaced
};

int probe(const Args &args, const Globals &g);
int thumb(const Args &args, const Globals &g);
int convert(const Args &args, const Globals &g);

// One command's help text (usage line, options), or null for no such command.
const char *command_help(const std::string &command);

// Formats like printf and writes the text to `stream` (standard output or
// error) as os::write_text does: on a Windows console as UTF-16.
#if defined(__MINGW_PRINTF_FORMAT)
#  define FFM_PRINTF(f, a) __attribute__((format(__MINGW_PRINTF_FORMAT, f, a)))
#else
#  define FFM_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif
void print(std::FILE *stream, const char *format, ...) FFM_PRINTF(2, 3);

// Prints "ffm: <message>" on standard error and returns `status`.
int fail(int status, const std::string &message);
// Prints "ffm: warning: <message>" on standard error.
void warn(const std::string &message);
// Prints "ffm: <message>" on standard error.
void note(const std::string &message);

// ---- Options ----------------------------------------------------------------

struct Option {
    const char *name;  // "--size"
    bool has_value;    // takes the next argument (or "--size=WxH")
    // Stores the value; returns the reason it is refused, or "" when taken.
    std::function<std::string(const std::string &value)> take;
};

// Walks a command's arguments: options from `table`, everything else (and
// every argument after "--") into `positional`. Returns "" or the reason.
std::string parse_options(const Args &args, const std::vector<Option> &table,
                          std::vector<std::string> *positional);

// A whole number from `lo` to `hi`, nothing else.
bool parse_int(const std::string &text, long lo, long hi, int *value);

// "WxH" with positive sides, for a picture within the library's picture
// budget (engine/ffm_budget.h); "" or the reason.
std::string parse_size(const std::string &text, int *width, int *height);

// A position in a clip: seconds from the start of its video, or a percentage
// of its duration.
struct Position {
    bool percent = false;
    double value = 0;
};
// "12.5", "12.5s", "1:02.5", "1:02:03", "10%"; "" or the reason.
std::string parse_position(const std::string &text, Position *at);

}  // namespace ffm::cli

#endif
