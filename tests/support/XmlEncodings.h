#pragma once
// XML in encodings whose markup is not written in ASCII bytes, for the readers' tests.

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

namespace testsupport {

// `ascii` in the encoding `name` (an EBCDIC code page such as "IBM037"), as Qt's own encoder
// writes it; empty when Qt knows no such encoding.
inline QByteArray encodedAs(const char* name, const QByteArray& ascii) {
    QStringEncoder encoder(name);
    if (!encoder.isValid()) return {};
    return encoder(QString::fromLatin1(ascii));
}

// `ascii` in UTF-7 with its markup characters written as Base64 runs, as UTF-7 may write them: no
// "<", "=", ">", "/" or double quote is left in the bytes.
inline QByteArray inUtf7(const QByteArray& ascii) {
    QByteArray text;
    for (const char c : ascii) {
        switch (c) {
            case '<':
                text += "+ADw-";
                break;
            case '>':
                text += "+AD4-";
                break;
            case '=':
                text += "+AD0-";
                break;
            case '"':
                text += "+ACI-";
                break;
            case '/':
                text += "+AC8-";
                break;
            default:
                text += c;
        }
    }
    return text;
}

// An XML declaration of version 1.0 naming `encoding`, with no line break after it (what follows it
// is in that encoding, where a line break is other bytes).
inline QByteArray xmlDeclaring(const QByteArray& encoding) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>";
}

}  // namespace testsupport
