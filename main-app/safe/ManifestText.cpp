#include "main-app/safe/ManifestText.h"

#include <array>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "common/utils/StorageDate.h"

namespace cindral::manifesttext {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// ---- writing ----

class Writer {
public:
    // Writes into `out` from its start, growing it as needed; finish() cuts it to what was written.
    explicit Writer(QByteArray& out) : out_(out) {
        if (out_.isEmpty()) out_.resize(4096);
        p_ = out_.data();
        end_ = p_ + out_.size();
    }

    void finish() { out_.resize(p_ - out_.data()); }

    template <std::size_t N>
    void raw(const char (&text)[N]) {
        put(text, qsizetype(N - 1));
    }

    // A JSON string as the library writes one: quotes, backslashes and control characters
    // escaped (\b \t \n \f \r, else \u00xx in lower case), everything else as UTF-8.
    void string(const QString& text) {
        const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype size = text.size();
        // Room for the quotes and an ASCII text without escapes; escapes and the rest make more.
        reserve(size + 2);
        *p_++ = '"';
        qsizetype i = 0;
        for (; i < size; ++i) {
            const char16_t c = units[i];
            if (c >= 0x80) break;
            if (c < 0x20 || c == '"' || c == '\\') {
                escaped(char(c));
                reserve(size - i + 1);
            } else {
                *p_++ = char(c);
            }
        }
        if (i < size) {
            const QByteArray rest = QStringView(units + i, size - i).toUtf8();
            for (const char c : rest) escaped(c);
        }
        put('"');
    }

    void string(const std::optional<QString>& text) {
        if (text)
            string(*text);
        else
            raw("null");
    }

    void uuid(const QUuid& id) {
        // As QUuid writes it without braces, in upper case.
        char text[38];
        text[0] = '"';
        char* p = text + 1;
        auto hex = [&p](std::uint64_t value, int digits) {
            for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *p++ = hexDigits[(value >> shift) & 0xF];
        };
        hex(id.data1, 8);
        *p++ = '-';
        hex(id.data2, 4);
        *p++ = '-';
        hex(id.data3, 4);
        *p++ = '-';
        hex(id.data4[0], 2);
        hex(id.data4[1], 2);
        *p++ = '-';
        for (int i = 2; i < 8; ++i) hex(id.data4[i], 2);
        *p = '"';
        put(text, 38);
    }

    void uuid(const std::optional<QUuid>& id) {
        if (id)
            uuid(*id);
        else
            raw("null");
    }

    void number(std::uint64_t value) {
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        put(text, end - text);
    }

    void number(const std::optional<std::uint64_t>& value) {
        if (value)
            number(*value);
        else
            raw("null");
    }

    void boolean(bool value) {
        if (value)
            raw("true");
        else
            raw("false");
    }

    // The stored date form holds digits and "-T:+" only, none of which JSON escapes.
    void date(const QDateTime& date) {
        char text[common::StorageDateWriter::size + 2];
        text[0] = '"';
        if (dates_.write(text + 1, date)) {
            text[sizeof text - 1] = '"';
            put(text, sizeof text);
            return;
        }
        put('"');
        const QByteArray other = dates_.text(date).toUtf8();
        put(other.constData(), other.size());
        put('"');
    }

    void date(const std::optional<QDateTime>& value) {
        if (value)
            date(*value);
        else
            raw("null");
    }

private:
    void reserve(qsizetype size) {
        if (end_ - p_ < size) grow(size);
    }

    void grow(qsizetype size) {
        const qsizetype used = p_ - out_.data();
        out_.resize(std::max(out_.size() * 2, used + size + 4096));
        p_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }

    void put(char c) {
        reserve(1);
        *p_++ = c;
    }

    void put(const char* text, qsizetype size) {
        reserve(size);
        std::memcpy(p_, text, std::size_t(size));
        p_ += size;
    }

    void escaped(char c) {
        switch (c) {
        case '\b': put("\\b", 2); return;
        case '\t': put("\\t", 2); return;
        case '\n': put("\\n", 2); return;
        case '\f': put("\\f", 2); return;
        case '\r': put("\\r", 2); return;
        case '"': put("\\\"", 2); return;
        case '\\': put("\\\\", 2); return;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                const char text[6] = {'\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 0xF]};
                put(text, 6);
            } else {
                put(c);
            }
        }
    }

    QByteArray& out_;
    char* p_;
    char* end_;
    common::StorageDateWriter dates_;
};

// ---- reading ----

constexpr int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The written form, step by step; every step is false, and leaves the reader where it was not
// meant to be, as soon as the text departs from the form.
class Reader {
public:
    explicit Reader(QByteArrayView text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool atEnd() const { return p_ == end_; }

    template <std::size_t N>
    bool literal(const char (&text)[N]) {
        constexpr std::size_t size = N - 1;
        if (std::size_t(end_ - p_) < size || std::memcmp(p_, text, size) != 0) return false;
        p_ += size;
        return true;
    }

    // A JSON string's bytes after its escapes: valid UTF-8 by the JSON rules. The view lasts
    // until the next string is read.
    bool string(std::string_view& out) {
        if (p_ == end_ || *p_ != '"') return false;
        const char* start = ++p_;
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                out = std::string_view(start, std::size_t(p_ - start));
                ascii_ = true;
                ++p_;
                return true;
            }
            if (c == '\\' || c < 0x20 || c >= 0x80) break;
            ++p_;
        }
        scratch_.assign(start, p_);
        while (p_ != end_) {
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                out = scratch_;
                ascii_ = false;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!escape()) return false;
            } else if (c < 0x80) {
                scratch_ += char(c);
                ++p_;
            } else if (!utf8Sequence()) {
                return false;
            }
        }
        return false;
    }

    bool optionalString(std::optional<std::string_view>& out) {
        if (literal("null")) {
            out.reset();
            return true;
        }
        std::string_view text;
        if (!string(text)) return false;
        out = text;
        return true;
    }

    // A number as the library reads an unsigned integer: no sign, no leading zero, no fraction
    // or exponent (the next step finds those), within 64 bits.
    bool unsignedNumber(std::uint64_t& out) {
        if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
        if (*p_ == '0') {
            ++p_;
            out = 0;
            return true;
        }
        std::uint64_t value = 0;
        while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
            const unsigned digit = unsigned(*p_ - '0');
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
            value = value * 10 + digit;
            ++p_;
        }
        out = value;
        return true;
    }

    bool boolean(bool& out) {
        if (literal("true")) {
            out = true;
            return true;
        }
        if (literal("false")) {
            out = false;
            return true;
        }
        return false;
    }

    // Whether the last string read was plain ASCII without escapes.
    bool lastWasAscii() const { return ascii_; }

private:
    bool escape() {
        if (end_ - p_ < 2) return false;
        const char kind = p_[1];
        p_ += 2;
        switch (kind) {
        case '"': scratch_ += '"'; return true;
        case '\\': scratch_ += '\\'; return true;
        case '/': scratch_ += '/'; return true;
        case 'b': scratch_ += '\b'; return true;
        case 'f': scratch_ += '\f'; return true;
        case 'n': scratch_ += '\n'; return true;
        case 'r': scratch_ += '\r'; return true;
        case 't': scratch_ += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        if (end_ - p_ < 4) return false;
        int code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(p_[i]);
            if (digit < 0) return false;
            code = code * 16 + digit;
        }
        p_ += 4;
        // Surrogates, paired or not, are left to the library.
        if (code >= 0xD800 && code <= 0xDFFF) return false;
        if (code < 0x80) {
            scratch_ += char(code);
        } else if (code < 0x800) {
            scratch_ += char(0xC0 | (code >> 6));
            scratch_ += char(0x80 | (code & 0x3F));
        } else {
            scratch_ += char(0xE0 | (code >> 12));
            scratch_ += char(0x80 | ((code >> 6) & 0x3F));
            scratch_ += char(0x80 | (code & 0x3F));
        }
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes: no overlong forms, no surrogates,
    // nothing above U+10FFFF.
    bool utf8Sequence() {
        const auto lead = static_cast<unsigned char>(*p_);
        int follow;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (end_ - p_ < follow + 1) return false;
        for (int i = 1; i <= follow; ++i) {
            const auto c = static_cast<unsigned char>(p_[i]);
            if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return false;
        }
        scratch_.append(p_, std::size_t(follow + 1));
        p_ += follow + 1;
        return true;
    }

    const char* p_;
    const char* end_;
    std::string scratch_;
    bool ascii_ = false;
};

// The text of the string the reader read last.
QString qstring(const Reader& reader, std::string_view text) {
    if (reader.lastWasAscii()) return QString::fromLatin1(text.data(), qsizetype(text.size()));
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The value of each byte as a hexadecimal digit, 0xFF for the others.
constexpr auto hexTable = [] {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const int value = hexValue(char(c));
        table[std::size_t(c)] = value < 0 ? 0xFF : static_cast<unsigned char>(value);
    }
    return table;
}();

// Sixteen hexadecimal digits at the given places of the text into one number; false when one of
// them is not a digit.
bool hexDigits16(const char* text, const std::array<std::uint8_t, 16>& places, std::uint64_t& out) {
    std::uint64_t value = 0;
    unsigned invalid = 0;
    for (const std::uint8_t place : places) {
        const unsigned digit = hexTable[static_cast<unsigned char>(text[place])];
        invalid |= digit;
        value = value << 4 | (digit & 0xF);
    }
    out = value;
    return (invalid & 0xF0) == 0;
}

// Exactly the 8-4-4-4-12 hyphenated form, in either case.
std::optional<QUuid> uuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    const char* p = text.data();
    if (p[8] != '-' || p[13] != '-' || p[18] != '-' || p[23] != '-') return std::nullopt;
    static constexpr std::array<std::uint8_t, 16> highPlaces{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 15, 16, 17};
    static constexpr std::array<std::uint8_t, 16> lowPlaces{19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35};
    std::uint64_t high, low;
    if (!hexDigits16(p, highPlaces, high) || !hexDigits16(p, lowPlaces, low)) return std::nullopt;
    return QUuid(uint(high >> 32), ushort(high >> 16), ushort(high), uchar(low >> 56), uchar(low >> 48), uchar(low >> 40),
                 uchar(low >> 32), uchar(low >> 24), uchar(low >> 16), uchar(low >> 8), uchar(low));
}

std::optional<QDateTime> date(std::string_view text) {
    return common::parseStorageDateUtf8(QByteArrayView(text.data(), qsizetype(text.size())));
}

// A manifest or item date: text in the stored form, or none for null and any other text.
bool tolerantDate(Reader& reader, std::optional<QDateTime>& out) {
    std::optional<std::string_view> text;
    if (!reader.optionalString(text)) return false;
    out = text ? date(*text) : std::nullopt;
    return true;
}

SecureFolderItemPtr item(Reader& reader) {
    std::string_view text;
    std::optional<std::string_view> optionalText;
    std::optional<std::uint64_t> crc;
    if (!reader.literal(R"({"crc":)")) return nullptr;
    if (!reader.literal("null")) {
        std::uint64_t value;
        if (!reader.unsignedNumber(value)) return nullptr;
        crc = value;
    }

    if (!reader.literal(R"(,"created":)") || !reader.string(text)) return nullptr;
    // A "created" text in another form is not an error: the item is dated now.
    std::optional<QDateTime> read = date(text);
    QDateTime created = read ? std::move(*read) : QDateTime::currentDateTime();

    if (!reader.literal(R"(,"folderPath":)") || !reader.optionalString(optionalText)) return nullptr;
    std::optional<QString> folderPath;
    if (optionalText) folderPath = qstring(reader, *optionalText);

    if (!reader.literal(R"(,"id":)") || !reader.string(text)) return nullptr;
    const auto id = uuid(text);
    if (!id) return nullptr;

    bool isFolder;
    if (!reader.literal(R"(,"isFolder":)") || !reader.boolean(isFolder)) return nullptr;

    std::optional<QDateTime> modified;
    if (!reader.literal(R"(,"modified":)") || !tolerantDate(reader, modified)) return nullptr;

    if (!reader.literal(R"(,"name":)") || !reader.string(text)) return nullptr;
    QString name = qstring(reader, text);

    if (!reader.literal(R"(,"remoteId":)") || !reader.optionalString(optionalText)) return nullptr;
    std::optional<QString> remoteId;
    if (optionalText) remoteId = qstring(reader, *optionalText);

    if (!reader.literal(R"(,"rootFolderId":)") || !reader.optionalString(optionalText)) return nullptr;
    std::optional<QUuid> rootFolderId;
    if (optionalText) {
        rootFolderId = uuid(*optionalText);
        if (!rootFolderId) return nullptr;
    }

    std::uint64_t size;
    if (!reader.literal(R"(,"size":)") || !reader.unsignedNumber(size) || !reader.literal("}")) return nullptr;

    return SecureFolderItem::make(*id, std::move(remoteId), std::move(name), std::move(folderPath), rootFolderId, size,
                                  std::move(created), std::move(modified), crc, isFolder);
}

}  // namespace

QByteArray write(const SecureFolderItemList& items, const std::optional<QDateTime>& created,
                 const std::optional<QDateTime>& modified) {
    QByteArray out(qsizetype(items.size()) * 320 + 100, Qt::Uninitialized);
    Writer writer(out);
    writer.raw(R"({"created":)");
    writer.date(created);
    writer.raw(R"(,"items":[)");
    bool first = true;
    for (const auto& item : items) {
        if (!first) writer.raw(",");
        first = false;
        writer.raw(R"({"crc":)");
        writer.number(item->crc());
        writer.raw(R"(,"created":)");
        writer.date(item->created());
        writer.raw(R"(,"folderPath":)");
        writer.string(item->folderPath());
        writer.raw(R"(,"id":)");
        writer.uuid(item->id());
        writer.raw(R"(,"isFolder":)");
        writer.boolean(item->isFolder());
        writer.raw(R"(,"modified":)");
        writer.date(item->modified());
        writer.raw(R"(,"name":)");
        writer.string(item->name());
        writer.raw(R"(,"remoteId":)");
        writer.string(item->remoteId());
        writer.raw(R"(,"rootFolderId":)");
        writer.uuid(item->rootFolderId());
        writer.raw(R"(,"size":)");
        writer.number(item->size());
        writer.raw("}");
    }
    writer.raw(R"(],"modified":)");
    writer.date(modified);
    writer.raw("}");
    writer.finish();
    return out;
}

std::optional<Contents> read(QByteArrayView text) {
    Reader reader(text);
    Contents contents;
    if (!reader.literal(R"({"created":)") || !tolerantDate(reader, contents.created)) return std::nullopt;
    if (!reader.literal(R"(,"items":[)")) return std::nullopt;
    if (!reader.literal("]")) {
        do {
            auto next = item(reader);
            if (!next) return std::nullopt;
            contents.items.push_back(std::move(next));
        } while (reader.literal(","));
        if (!reader.literal("]")) return std::nullopt;
    }
    if (!reader.literal(R"(,"modified":)") || !tolerantDate(reader, contents.modified)) return std::nullopt;
    if (!reader.literal("}") || !reader.atEnd()) return std::nullopt;
    return contents;
}

}  // namespace cindral::manifesttext
