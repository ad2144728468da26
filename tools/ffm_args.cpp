// Messages and option parsing shared by the commands.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/ffm_budget.h"
#include "tools/ffm_cli.h"
#include "tools/ffm_os.h"

namespace ffm::cli {

void print(std::FILE *stream, const char *format, ...) {
    va_list ap, again;
    va_start(ap, format);
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    if (n > 0) {
        std::string text(static_cast<size_t>(n) + 1, '\0');
        std::vsnprintf(text.data(), text.size(), format, again);
        text.pop_back();
        os::write_text(stream, text);
    }
    va_end(again);
}

int fail(int status, const std::string &message) {
    print(stderr, "ffm: %s\n", message.c_str());
    return status;
}

void warn(const std::string &message) { print(stderr, "ffm: warning: %s\n", message.c_str()); }

void note(const std::string &message) { print(stderr, "ffm: %s\n", message.c_str()); }

std::string parse_options(const Args &args, const std::vector<Option> &table,
                          std::vector<std::string> *positional) {
    bool options_done = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // A lone "-" and an empty argument are too short to be options and count as positional.
        if (options_done || a.size() < 2 || a[0] != '-') {
            positional->push_back(a);
            continue;
        }
        if (a == "--") {
            options_done = true;
            continue;
        }
        const auto eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const Option *opt = nullptr;
        for (const Option &o : table)
            if (name == o.name) opt = &o;
        if (!opt) return "unknown option " + name;
        std::string value;
        if (opt->has_value) {
            if (eq != std::string::npos) {
                value = a.substr(eq + 1);
            } else {
                if (i + 1 >= args.size()) return "option " + name + " needs a value";
                // The next argument is taken whatever it looks like, so `--fps -5` reaches the
                // range check and is not reported as an unknown option.
                value = args[++i];
            }
        } else if (eq != std::string::npos) {
            return "option " + name + " takes no value";
        }
        const std::string why = opt->take(value);
        if (!why.empty()) return why;
    }
    return "";
}

bool parse_int(const std::string &text, long lo, long hi, int *value) {
    if (text.empty() || text.size() > 12) return false;
    // Needed because strtol alone would also accept leading blanks and a plus sign.
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] >= '0' && text[i] <= '9') && !(i == 0 && text[i] == '-')) return false;
    // strtol sets errno on overflow but does not clear it, so a leftover value would refuse a good
    // number.
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // A lone "-" passes the loop above and fails here: nothing is converted, so end still points
    // at the sign. lo and hi must fit an int for the cast that follows.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *value = static_cast<int>(v);
    return true;
}

std::string parse_size(const std::string &text, int *width, int *height) {
    const auto x = text.find('x');
    int w = 0, h = 0;
    const long big = 1000000000L;  // any larger is refused as a number
    if (x == std::string::npos || !parse_int(text.substr(0, x), 1, big, &w) ||
        !parse_int(text.substr(x + 1), 1, big, &h))
        return "--size wants WxH with positive whole numbers, not '" + text + "'";
    if (!budget::picture_fits(w, h))
        return "--size " + text + " is too large: the library makes pictures of at most " +
               std::to_string(budget::kMaxPixels) + " pixels in all";
    *width = w;
    *height = h;
    return "";
}

namespace {

// A non-negative decimal number, nothing else (no exponent, no sign).
bool parse_decimal(const std::string &text, double *value) {
    if (text.empty() || text.size() > 24) return false;
    bool digit = false, dot = false;
    for (char c : text) {
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !dot)
            dot = true;
        else
            return false;
    }
    // Refuses a lone "."; "5." and ".5" both pass.
    if (!digit) return false;
    *value = std::strtod(text.c_str(), nullptr);
    return std::isfinite(*value);
}

}  // namespace

std::string parse_position(const std::string &text, Position *at) {
    const std::string bad =
        "--at wants a time (SECONDS, MM:SS or HH:MM:SS) or a percentage "
        "(N%), not '" +
        text + "'";
    if (!text.empty() && text.back() == '%') {
        double p = 0;
        if (!parse_decimal(text.substr(0, text.size() - 1), &p)) return bad;
        if (p > 100) return "--at " + text + " is more than 100%";
        *at = Position{true, p};
        return "";
    }
    std::string t = text;
    if (!t.empty() && t.back() == 's') t.pop_back();
    // Up to three fields: hours, minutes, seconds; only the last has a fraction.
    double total = 0;
    int fields = 0;
    size_t start = 0;
    while (true) {
        const auto colon = t.find(':', start);
        const std::string part =
            t.substr(start, colon == std::string::npos ? colon : colon - start);
        double v = 0;
        if (!parse_decimal(part, &v)) return bad;
        const bool last = colon == std::string::npos;
        if (!last && part.find('.') != std::string::npos) return bad;
        // Minutes and seconds after a colon: two digits, below 60.
        const size_t whole_digits = std::min(part.find('.'), part.size());
        // The first field is free of this rule: "90:00" is accepted as 5400 seconds.
        if (fields > 0 && (whole_digits != 2 || v >= 60)) return bad;
        // Each further field moves the earlier ones up by a factor of 60: "1:02:03" runs through
        // 1, 62 and 3723.
        total = total * 60 + v;
        if (++fields > 3) return bad;
        if (last) break;
        start = colon + 1;
    }
    *at = Position{false, total};
    return "";
}

}  // namespace ffm::cli
