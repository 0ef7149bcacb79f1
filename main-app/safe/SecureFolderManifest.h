#pragma once
// The safe's table of contents: every item in the order it was added, an index by id, and the
// dates the manifest was made and last written. Shared by reference; each change of a field is
// announced (willChange) before it is made and reported (changed) after.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QUuid>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "main-app/safe/RecordDecodingError.h"
#include "main-app/safe/SecureFolderItem.h"
#include "platform/core/Expected.h"

namespace cindral {

class SecureFolderManifest;
using SecureFolderManifestPtr = std::shared_ptr<SecureFolderManifest>;

class SecureFolderManifest : public QObject {
    Q_OBJECT
public:
    using ItemMap = QHash<QUuid, SecureFolderItemPtr>;

    // A new, empty manifest made now.
    SecureFolderManifest();
    static SecureFolderManifestPtr make();

    // Reads the stored form: "items" is required (an array of items); "created" and "modified"
    // are read when they hold a date in the stored form and are absent otherwise. The index is
    // rebuilt from the items, a later entry winning when an id occurs twice.
    static platform::Expected<SecureFolderManifestPtr, RecordDecodingError> fromJson(const nlohmann::json& document);
    // Parses UTF-8 JSON text. A document that is the literal null gives no manifest.
    static platform::Expected<std::optional<SecureFolderManifestPtr>, RecordDecodingError> decode(const QByteArray& text);

    nlohmann::json toJson() const;
    // Compact UTF-8 JSON text of the stored form: the JSON library's text of toJson(), written
    // without building it.
    QByteArray encode() const;

    const SecureFolderItemList& items() const { return items_; }
    const ItemMap& map() const { return map_; }
    std::optional<QDateTime> created() const { return created_; }
    std::optional<QDateTime> modified() const { return modified_; }

    void setItems(SecureFolderItemList items);
    void setMap(ItemMap map);
    void setCreated(const std::optional<QDateTime>& value);
    void setModified(const std::optional<QDateTime>& value);

    // Appends the item unless an item with its id is already indexed.
    void add(const SecureFolderItemPtr& item);
    void addItems(const SecureFolderItemList& items);
    // Removes the first item with the same id (any object) and that id from the index.
    void remove(const SecureFolderItem& item);

signals:
    void willChange();
    void changed();

private:
    struct Empty {};
    explicit SecureFolderManifest(Empty);
    // The index is built from the items.
    static SecureFolderManifestPtr made(SecureFolderItemList items, std::optional<QDateTime> created,
                                        std::optional<QDateTime> modified);

    SecureFolderItemList items_;
    ItemMap map_;
    std::optional<QDateTime> created_;
    std::optional<QDateTime> modified_;
};

}  // namespace cindral
