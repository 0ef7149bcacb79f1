#include "platform/bundle/XmlPrescan.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace platform {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether an encoding named `name` writes markup in ASCII bytes, each the character it reads as:
// UTF-8, US-ASCII and ISO-8859-1, under the names the reader knows them by ("-" and "_" left out,
// any case). A character reference or anything else in the name is not one of them.
bool isAsciiEncoding(std::string_view name) {
    std::string plain;
    for (const char c : name)
        if (c != '-' && c != '_') plain += lower(c);
    return plain == "utf8" || plain == "usascii" || plain == "ascii" || plain == "iso88591" || plain == "latin1";
}

// Whether the processing instruction `body` (what lies between "<?" and "?>") leaves the markup in
// ASCII bytes: anything but an XML declaration does, and so does one that names no encoding or one
// whose markup is ASCII bytes. Every "encoding" in a declaration must read as such a name.
bool declaresAsciiMarkup(std::string_view body) {
    size_t target = 0;
    while (target < body.size() && !isSpace(body[target])) ++target;
    if (target != 3 || lower(body[0]) != 'x' || lower(body[1]) != 'm' || lower(body[2]) != 'l') return true;
    std::string folded(body);
    for (char& c : folded) c = lower(c);
    constexpr std::string_view word = "encoding";
    for (size_t at = folded.find(word); at != std::string::npos; at = folded.find(word, at + word.size())) {
        size_t i = at + word.size();
        while (i < body.size() && isSpace(body[i])) ++i;
        if (i >= body.size() || body[i] != '=') return false;
        ++i;
        while (i < body.size() && isSpace(body[i])) ++i;
        if (i >= body.size() || (body[i] != '"' && body[i] != '\'')) return false;
        const size_t close = body.find(body[i], i + 1);
        if (close == std::string_view::npos || !isAsciiEncoding(body.substr(i + 1, close - i - 1))) return false;
    }
    return true;
}

}  // namespace

XmlPrescan XmlPrescan::of(QByteArrayView xml, int maxAttributes) {
    const std::string_view text(xml.data(), size_t(xml.size()));
    constexpr auto none = std::string_view::npos;
    const auto found = [&](Fault fault, size_t at) {
        return XmlPrescan{fault, 1 + qsizetype(std::count(text.begin(), text.begin() + qsizetype(at), '\n'))};
    };
    // Without a NUL every byte below 0x80 is the character it reads as: in UTF-8 and Latin-1 it is
    // that character, and UTF-16 or UTF-32 text without one holds no markup at all. A declaration
    // naming any other encoding is refused where it is met, below.
    if (const size_t nul = text.find('\0'); nul != none) return found(Fault::nulByte, nul);

    // Just past the first `end` from `at`: where the markup that `end` closes is over. None when it
    // is never over, and then the reader stops there too.
    const auto past = [&](size_t at, std::string_view end) {
        const size_t where = text.find(end, at);
        return where == none ? none : where + end.size();
    };
    size_t at = text.find('<');
    while (at != none) {
        const std::string_view markup = text.substr(at + 1);
        if (markup.starts_with("!--")) {
            at = past(at + 4, "-->");
        } else if (markup.starts_with("![CDATA[")) {
            at = past(at + 9, "]]>");
        } else if (markup.starts_with("?")) {
            const size_t start = at;
            at = past(at + 2, "?>");
            const size_t end = at == none ? text.size() : at - 2;
            if (!declaresAsciiMarkup(text.substr(start + 2, end - (start + 2)))) return found(Fault::encoding, start);
        } else if (markup.starts_with("!DOCTYPE")) {
            // Up to its ">", past quoted literals (which may hold "[", "<" and ">").
            const size_t start = at;
            for (at += 9; at < text.size() && text[at] != '>' && text[at] != '<'; ++at) {
                if (text[at] == '[') return found(Fault::internalSubset, start);
                if (text[at] == '"' || text[at] == '\'') {
                    at = text.find(text[at], at + 1);
                    if (at == none) break;
                }
            }
        } else if (markup.starts_with("/") || markup.starts_with("!")) {
            // An end tag holds no attribute; any other "<!" is not well formed here.
            ++at;
        } else {
            // A start tag: each attribute has one "=" outside the quoted values, and nothing else in
            // a well-formed tag has one.
            const size_t start = at;
            int attributes = 0;
            for (++at; at < text.size() && text[at] != '>' && text[at] != '<'; ++at) {
                if (text[at] == '=' && ++attributes > maxAttributes) return found(Fault::tooManyAttributes, start);
                if (text[at] == '"' || text[at] == '\'') {
                    at = text.find(text[at], at + 1);
                    if (at == none) break;
                }
            }
        }
        if (at != none) at = text.find('<', at);
    }
    return {};
}

}  // namespace platform
