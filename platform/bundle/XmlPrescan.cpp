#include "platform/bundle/XmlPrescan.h"

#include <algorithm>
#include <string_view>

namespace platform {

XmlPrescan XmlPrescan::of(QByteArrayView xml, int maxAttributes) {
    const std::string_view text(xml.data(), size_t(xml.size()));
    constexpr auto none = std::string_view::npos;
    const auto found = [&](Fault fault, size_t at) {
        return XmlPrescan{fault, 1 + qsizetype(std::count(text.begin(), text.begin() + qsizetype(at), '\n'))};
    };
    // Without a NUL every byte below 0x80 is the character it reads as: in UTF-8 and Latin-1 it is
    // that character, and UTF-16 or UTF-32 text without one holds no markup at all.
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
            at = past(at + 2, "?>");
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
