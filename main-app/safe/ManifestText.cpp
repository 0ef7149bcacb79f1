#include "main-app/safe/ManifestText.h"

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
    explicit Writer(QByteArray& out) : out_(out) {}

    template <std::size_t N>
    void raw(const char (&text)[N]) {
        out_.append(text, qsizetype(N - 1));
    }

    // A JSON string as the library writes one: quotes, backslashes and control characters
    // escaped (\b \t \n \f \r, else \u00xx in lower case), everything else as UTF-8.
    void string(const QString& text) {
        out_.append('"');
        const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
        const qsizetype size = text.size();
        qsizetype i = 0;
        while (i < size && units[i] < 0x80) escaped(char(units[i++]));
        if (i < size) {
            const QByteArray rest = QStringView(units + i, size - i).toUtf8();
            for (const char c : rest) escaped(c);
        }
        out_.append('"');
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
        out_.append(text, 38);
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
        out_.append(text, end - text);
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
        out_.append('"');
        dates_.append(out_, date);
        out_.append('"');
    }

    void date(const std::optional<QDateTime>& value) {
        if (value)
            date(*value);
        else
            raw("null");
    }

private:
    void escaped(char c) {
        switch (c) {
        case '\b': out_.append("\\b", 2); return;
        case '\t': out_.append("\\t", 2); return;
        case '\n': out_.append("\\n", 2); return;
        case '\f': out_.append("\\f", 2); return;
        case '\r': out_.append("\\r", 2); return;
        case '"': out_.append("\\\"", 2); return;
        case '\\': out_.append("\\\\", 2); return;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                const char text[6] = {'\\', 'u', '0', '0', "0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 0xF]};
                out_.append(text, 6);
            } else {
                out_.append(c);
            }
        }
    }

    QByteArray& out_;
    common::StorageDateWriter dates_;
};

// ---- reading ----

int hexValue(char c) {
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
};

QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Exactly the 8-4-4-4-12 hyphenated form, in either case.
std::optional<QUuid> uuid(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::uint64_t high = 0, low = 0;
    int count = 0;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[std::size_t(i)] != '-') return std::nullopt;
            continue;
        }
        const int digit = hexValue(text[std::size_t(i)]);
        if (digit < 0) return std::nullopt;
        std::uint64_t& half = count < 16 ? high : low;
        half = half << 4 | std::uint64_t(digit);
        ++count;
    }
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
    if (optionalText) folderPath = qstring(*optionalText);

    if (!reader.literal(R"(,"id":)") || !reader.string(text)) return nullptr;
    const auto id = uuid(text);
    if (!id) return nullptr;

    bool isFolder;
    if (!reader.literal(R"(,"isFolder":)") || !reader.boolean(isFolder)) return nullptr;

    std::optional<QDateTime> modified;
    if (!reader.literal(R"(,"modified":)") || !tolerantDate(reader, modified)) return nullptr;

    if (!reader.literal(R"(,"name":)") || !reader.string(text)) return nullptr;
    QString name = qstring(text);

    if (!reader.literal(R"(,"remoteId":)") || !reader.optionalString(optionalText)) return nullptr;
    std::optional<QString> remoteId;
    if (optionalText) remoteId = qstring(*optionalText);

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
    QByteArray out;
    out.reserve(qsizetype(items.size()) * 320 + 100);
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
