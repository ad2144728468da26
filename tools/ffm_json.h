// A small JSON writer that always gives valid JSON: text is escaped and made
// valid UTF-8 (a byte that is not becomes U+FFFD), numbers that are not
// finite become null.
#ifndef FFM_JSON_H
#define FFM_JSON_H

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace ffm::cli {

class Json {
  public:
    Json() { open('{'); }

    // Members of the current object (`key` given) or items of an array (null key).
    Json &object(const char *key) { return item(key), open('{'); }
    Json &array(const char *key) { return item(key), open('['); }
    Json &end() {
        const char close = scopes_.back() == '{' ? '}' : ']';
        const bool empty = counts_.back() == 0;
        scopes_.pop_back();
        counts_.pop_back();
        if (!empty) newline();
        out_ += close;
        return *this;
    }
    Json &text(const char *key, const std::string &v) { return item(key), quote(v), *this; }
    Json &integer(const char *key, long long v) {
        item(key);
        out_ += std::to_string(v);
        return *this;
    }
    Json &number(const char *key, double v) {
        item(key);
        if (!std::isfinite(v)) {
            out_ += "null";
            return *this;
        }
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        // Shortest text that reads back as the same double.
        for (int digits = 6; digits < 17; ++digits) {
            char shorter[40];
            std::snprintf(shorter, sizeof shorter, "%.*g", digits, v);
            if (std::strtod(shorter, nullptr) == v) {
                std::snprintf(buf, sizeof buf, "%s", shorter);
                break;
            }
        }
        out_ += buf;
        return *this;
    }
    Json &null(const char *key) {
        item(key);
        out_ += "null";
        return *this;
    }

    // The document, with every open scope closed.
    std::string finish() {
        while (!scopes_.empty()) end();
        return out_ + "\n";
    }

  private:
    Json &open(char c) {
        out_ += c;
        scopes_.push_back(c);
        counts_.push_back(0);
        return *this;
    }
    void newline() { out_ += "\n" + std::string(2 * scopes_.size(), ' '); }
    void item(const char *key) {
        if (scopes_.empty()) return;
        if (counts_.back()++ > 0) out_ += ',';
        newline();
        if (scopes_.back() == '{') {
            quote(key ? key : "");
            out_ += ": ";
        }
    }
    // Length of the UTF-8 sequence at `p` (1 to 4), or 0 when it is not one.
    static int utf8_length(const unsigned char *p, size_t left) {
        const unsigned char c = p[0];
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || static_cast<size_t>(n) > left) return 0;
        uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1f) : n == 3 ? (c & 0x0f) : (c & 0x07);
        for (int i = 1; i < n; ++i) {
            if ((p[i] & 0xc0) != 0x80) return 0;
            cp = (cp << 6) | (p[i] & 0x3f);
        }
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
        return n;
    }
    void quote(const std::string &s) {
        out_ += '"';
        const auto *p = reinterpret_cast<const unsigned char *>(s.data());
        size_t i = 0;
        while (i < s.size()) {
            const unsigned char c = p[i];
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += static_cast<char>(c);
            } else if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out_ += buf;
            } else if (c < 0x80) {
                out_ += static_cast<char>(c);
            } else if (const int n = utf8_length(p + i, s.size() - i)) {
                out_.append(s, i, static_cast<size_t>(n));
                i += static_cast<size_t>(n);
                continue;
            } else {
                out_ += "\xef\xbf\xbd";  // U+FFFD
            }
            ++i;
        }
        out_ += '"';
    }

    std::string out_;
    std::vector<char> scopes_;
    std::vector<int> counts_;
};

}  // namespace ffm::cli

#endif
