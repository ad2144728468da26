// A strict JSON reader for the tests (RFC 8259: one value, no trailing
// commas, no comments, strings of valid UTF-8 with only the standard escapes).
// Throws std::runtime_error naming the offset of the first fault.
#ifndef FFM_TEST_JSON_LITE_H
#define FFM_TEST_JSON_LITE_H

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace json {

// One struct for all kinds of value: `type` tells which of the other fields counts, and the rest
// keep their defaults. Members stay in the order of the text, duplicates included.
struct Value {
    enum Type { null, boolean, number, string, array, object } type = null;
    bool flag = false;
    double num = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::pair<std::string, Value>> members;

    bool has(const std::string &key) const {
        for (const auto &m : members)
            if (m.first == key) return true;
        return false;
    }
    // With duplicate names the first one wins. A value that is not an object has no members, so
    // looking one up in it throws as well.
    const Value &operator[](const std::string &key) const {
        for (const auto &m : members)
            if (m.first == key) return m.second;
        throw std::runtime_error("no member '" + key + "'");
    }
    // Throws std::out_of_range past the end, which a handler for std::runtime_error does not
    // catch.
    const Value &operator[](size_t i) const { return items.at(i); }
};

// A recursive descent reader. i_ is the offset of the next unread byte: each reading method starts
// at the first character of its piece and leaves i_ just behind the last one. Nesting in the text
// becomes nesting of calls, value() to object() or array() and back to value(). A reader serves
// for one document() call, since i_ is never set back.
class Reader {
  public:
    explicit Reader(const std::string &s) : s_(s) {}

    Value document() {
        Value v = value();
        space();
        if (i_ != s_.size()) fault("text after the value");
        return v;
    }

  private:
    [[noreturn]] void fault(const std::string &what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(i_));
    }
    void space() {
        while (i_ < s_.size() &&
               (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t'))
            ++i_;
    }
    // Moves i_ only when the whole word matches; a text that ends too early does not match. What
    // follows the word is left to the caller, so "truex" is taken as true and then faults on the
    // "x".
    bool take(const char *word) {
        const std::string w = word;
        if (s_.compare(i_, w.size(), w) != 0) return false;
        i_ += w.size();
        return true;
    }
    Value value() {
        space();
        if (i_ >= s_.size()) fault("end of text");
        Value v;
        const char c = s_[i_];
        if (c == '{') return object();
        if (c == '[') return array();
        if (c == '"') {
            v.type = Value::string;
            v.text = string();
        } else if (take("true") || take("false")) {
            v.type = Value::boolean;
            // The word is already consumed, so its end is looked at: "true" ends in "ue", "false"
            // in "se".
            v.flag = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
        } else if (take("null")) {
            v.type = Value::null;
        } else {
            v.type = Value::number;
            // Whatever matched nothing above is tried as a number, so a stray letter or a word cut
            // short, such as "nul", ends in the fault "a value expected".
            v.num = number();
        }
        return v;
    }
    // The items of an object or an array after its opening bracket, each
    // read by `item`, separated by commas, up to `close`.
    template <typename Item>
    Value items(Value::Type type, char close, Item item) {
        Value v;
        v.type = type;
        ++i_;
        space();
        // The empty container is settled here, before the loop. Inside the loop an item must
        // follow each comma, which is what refuses "[1,]": value() meets the "]" and faults.
        if (i_ < s_.size() && s_[i_] == close) return ++i_, v;
        while (true) {
            item(v);
            space();
            if (i_ < s_.size() && s_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < s_.size() && s_[i_] == close) return ++i_, v;
            fault(std::string("',' or '") + close + "' expected");
        }
    }
    Value object() {
        // The lambda reads one name, colon and value. The check for a quote comes first because
        // string() steps over its first character without looking at it.
        return items(Value::object, '}', [this](Value &v) {
            space();
            if (i_ >= s_.size() || s_[i_] != '"') fault("a member name expected");
            std::string key = string();
            space();
            if (i_ >= s_.size() || s_[i_++] != ':') fault("':' expected");
            v.members.emplace_back(std::move(key), value());
        });
    }
    Value array() {
        return items(Value::array, ']', [this](Value &v) { v.items.push_back(value()); });
    }
    // Walks the grammar first and converts afterwards, as strtod alone would also accept forms
    // like "0x10", "inf" or ".5". A leading 0 stands alone: "01" is read as 0, and the "1" left
    // over makes the caller fault.
    double number() {
        const size_t start = i_;
        auto digits = [&] {
            const size_t d = i_;
            while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
            return i_ - d;
        };
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        if (i_ < s_.size() && s_[i_] == '0')
            ++i_;
        else if (digits() == 0)
            fault("a value expected");
        // The comma operator steps over the point before digits() counts, so "1." faults.
        if (i_ < s_.size() && s_[i_] == '.' && (++i_, digits() == 0)) fault("digits after '.'");
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
            if (digits() == 0) fault("digits in the exponent");
        }
        return std::strtod(s_.substr(start, i_ - start).c_str(), nullptr);
    }
    // Called with i_ on the opening quote. Escapes are decoded; other characters are checked as
    // UTF-8 and copied byte for byte.
    std::string string() {
        std::string out;
        ++i_;
        while (true) {
            if (i_ >= s_.size()) fault("unterminated string");
            const unsigned char c = static_cast<unsigned char>(s_[i_]);
            if (c == '"') return ++i_, out;
            if (c < 0x20) fault("a control character in a string");
            if (c == '\\') {
                if (++i_ >= s_.size()) fault("unterminated escape");
                const char e = s_[i_++];
                // The two strings run in parallel: "n" is at index 5 of the first, the line feed
                // at index 5 of the second.
                const std::string simple = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
                if (simple.find(e) != std::string::npos) {
                    out += meant[simple.find(e)];
                } else if (e == 'u') {
                    if (i_ + 4 > s_.size()) fault("four hex digits after \\u");
                    // Checked digit by digit because strtoul would also take a sign, leading
                    // blanks or fewer digits.
                    for (size_t k = 0; k < 4; ++k)
                        if (!std::isxdigit(static_cast<unsigned char>(s_[i_ + k])))
                            fault("four hex digits after \\u");
                    const unsigned long u = std::strtoul(s_.substr(i_, 4).c_str(), nullptr, 16);
                    i_ += 4;
                    // Control characters are all the tests meet here.
                    out += u < 0x80 ? static_cast<char>(u) : '?';
                } else {
                    fault("an unknown escape");
                }
                continue;
            }
            // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes; 0xE2
            // >> 4 is 14, so three. A continuation byte such as 0x80 fits no row and gives 0.
            const int n = c < 0x80         ? 1
                          : (c >> 5) == 6  ? 2
                          : (c >> 4) == 14 ? 3
                          : (c >> 3) == 30 ? 4
                                           : 0;
            if (n == 0 || i_ + n > s_.size()) fault("invalid UTF-8");
            // The mask keeps the payload of the first byte, 5, 4 or 3 bits for lengths 2, 3 and 4.
            // C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
            uint32_t cp = n == 1 ? c : c & (0x7f >> n);
            for (int k = 1; k < n; ++k) {
                const unsigned char t = static_cast<unsigned char>(s_[i_ + k]);
                if ((t & 0xc0) != 0x80) fault("invalid UTF-8");
                cp = (cp << 6) | (t & 0x3f);
            }
            // The least code point that needs each length, indexed by n. It refuses overlong
            // forms: C0 AF decodes to 0x2F, which is below 0x80.
            static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
                fault("invalid UTF-8");
            out.append(s_, i_, static_cast<size_t>(n));
            i_ += static_cast<size_t>(n);
        }
    }

    // A reference, so the text must outlive the reader.
    const std::string &s_;
    size_t i_ = 0;
};

// The reader lasts for this expression only; the Value returned owns copies of its strings and
// does not depend on `text`.
inline Value parse(const std::string &text) { return Reader(text).document(); }

}  // namespace json

#endif
