#pragma once
// A look at the bytes of an XML document from outside, before Qt's reader parses it, for what that
// reader would take long over (the look reads markup in ASCII bytes, so it refuses a declared
// encoding whose markup is not): it compares each attribute of an element with every one before it,
// and each declaration of a document type's internal subset likewise, so a few hundred kilobytes of
// either keep it busy for many seconds. The look is one pass that tells markup from text as the
// reader does (comments, CDATA sections, processing instructions, the document type, quoted
// attribute values) and parses nothing further. The Info.plist and appcast readers refuse what it
// finds, as they refuse a document that is not well formed.

#include <QByteArrayView>

namespace platform {

struct XmlPrescan {
    enum class Fault {
        none,
        // A NUL byte: no XML in an encoding whose markup is ASCII bytes holds one, and the markup of
        // UTF-16 or UTF-32 text (which the reader also takes) would hide from this look.
        nulByte,
        // A document type with an internal subset: its declarations give elements attributes and
        // entities markup that no start tag in the bytes shows.
        internalSubset,
        // A start tag with more attributes than allowed.
        tooManyAttributes,
        // An XML declaration naming an encoding other than UTF-8, US-ASCII or ISO-8859-1 (Latin-1):
        // the reader would decode the rest by it, and in such an encoding (EBCDIC, UTF-7, ...) the
        // markup is not written in the ASCII bytes this look reads.
        encoding,
    };

    Fault fault = Fault::none;
    qsizetype line = 0;  // where the fault lies, from 1; 0 without one

    // The first fault of `xml` with at most `maxAttributes` attributes on an element. Where the
    // bytes stop being well formed, what follows is never parsed by the reader either, and a tag
    // that is not well formed may be counted as any number of attributes.
    static XmlPrescan of(QByteArrayView xml, int maxAttributes);
};

}  // namespace platform
