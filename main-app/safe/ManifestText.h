#pragma once
// The manifest's stored text written and read directly, without building a JSON tree. The writer
// gives byte for byte the text the JSON library writes for the records' JSON (SecureFolderItem::
// toJson, SecureFolderManifest::toJson): compact, keys in the library's (sorted) order, its
// escapes. The reader takes that form and only that form; any other text, JSON or not, is left to
// the JSON library's reader, so what it accepts, refuses and reports stays the library's.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <optional>

#include "main-app/safe/SecureFolderItem.h"

namespace cindral::manifesttext {

struct Contents {
    SecureFolderItemList items;
    std::optional<QDateTime> created;
    std::optional<QDateTime> modified;
};

QByteArray write(const SecureFolderItemList& items, const std::optional<QDateTime>& created,
                 const std::optional<QDateTime>& modified);

// The contents of a text in the written form, read as the JSON reader would read them; none for
// any other text.
std::optional<Contents> read(QByteArrayView text);

}  // namespace cindral::manifesttext
