#include "main-app/safe/SecureFolderManifest.h"

#include "main-app/safe/ManifestText.h"
#include "main-app/safe/SafeJson.h"

namespace cindral {

using namespace safejson;

SecureFolderManifest::SecureFolderManifest() : created_(QDateTime::currentDateTime()) {}

SecureFolderManifest::SecureFolderManifest(Empty) {}

SecureFolderManifestPtr SecureFolderManifest::make() { return std::make_shared<SecureFolderManifest>(); }

void SecureFolderManifest::setItems(SecureFolderItemList items) {
    emit willChange();
    items_ = std::move(items);
    emit changed();
}

void SecureFolderManifest::setMap(ItemMap map) {
    emit willChange();
    map_ = std::move(map);
    emit changed();
}

void SecureFolderManifest::setCreated(const std::optional<QDateTime>& value) {
    emit willChange();
    created_ = value;
    emit changed();
}

void SecureFolderManifest::setModified(const std::optional<QDateTime>& value) {
    emit willChange();
    modified_ = value;
    emit changed();
}

void SecureFolderManifest::add(const SecureFolderItemPtr& item) {
    if (!item || map_.contains(item->id())) return;
    emit willChange();
    items_.push_back(item);
    emit changed();
    emit willChange();
    map_.insert(item->id(), item);
    emit changed();
}

void SecureFolderManifest::addItems(const SecureFolderItemList& items) {
    for (const auto& item : items) add(item);
}

void SecureFolderManifest::remove(const SecureFolderItem& item) {
    const QUuid id = item.id();
    const auto found = std::find_if(items_.begin(), items_.end(), [&](const auto& each) { return each->id() == id; });
    if (found == items_.end()) return;
    emit willChange();
    items_.erase(found);
    emit changed();
    emit willChange();
    map_.remove(id);
    emit changed();
}

platform::Expected<SecureFolderManifestPtr, RecordDecodingError> SecureFolderManifest::fromJson(
    const nlohmann::json& document) {
    if (!document.is_object())
        return platform::unexpected(
            RecordDecodingError{RecordDecodingError::Kind::typeMismatch, QString(), QStringLiteral("expected an object")});
    const auto found = document.find("items");
    if (found == document.end())
        return platform::unexpected(RecordDecodingError{RecordDecodingError::Kind::keyNotFound, QStringLiteral("items")});
    if (found->is_null())
        return platform::unexpected(RecordDecodingError{RecordDecodingError::Kind::valueNotFound, QStringLiteral("items")});
    if (!found->is_array())
        return platform::unexpected(
            RecordDecodingError{RecordDecodingError::Kind::typeMismatch, QStringLiteral("items"), QStringLiteral("expected an array")});

    SecureFolderItemList items;
    items.reserve(found->size());
    for (std::size_t i = 0; i < found->size(); ++i) {
        auto item = SecureFolderItem::fromJson((*found)[i], QStringLiteral("items[%1]").arg(i));
        if (!item) return platform::unexpected(item.error());
        items.push_back(std::move(*item));
    }

    return made(std::move(items), tolerantDate(document, "created"), tolerantDate(document, "modified"));
}

SecureFolderManifestPtr SecureFolderManifest::made(SecureFolderItemList items, std::optional<QDateTime> created,
                                                   std::optional<QDateTime> modified) {
    auto manifest = std::shared_ptr<SecureFolderManifest>(new SecureFolderManifest(Empty{}));
    ItemMap map;
    map.reserve(qsizetype(items.size()));
    for (const auto& item : items) map.insert(item->id(), item);  // a later duplicate wins
    manifest->items_ = std::move(items);
    manifest->map_ = std::move(map);
    manifest->created_ = std::move(created);
    manifest->modified_ = std::move(modified);
    return manifest;
}

platform::Expected<std::optional<SecureFolderManifestPtr>, RecordDecodingError> SecureFolderManifest::decode(
    const QByteArray& text) {
    // The form this program writes is read directly; anything else through a JSON tree.
    if (auto contents = manifesttext::read(text))
        return std::optional<SecureFolderManifestPtr>(
            made(std::move(contents->items), std::move(contents->created), std::move(contents->modified)));
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& error) {
        return platform::unexpected(RecordDecodingError{RecordDecodingError::Kind::dataCorrupted, QString(),
                                                        QStringLiteral("not valid JSON (byte %1)").arg(error.byte)});
    } catch (const nlohmann::json::exception&) {
        // The parser raises other kinds too, e.g. for a number too large for any number type.
        return platform::unexpected(RecordDecodingError{RecordDecodingError::Kind::dataCorrupted, QString(),
                                                        QStringLiteral("not valid JSON (a number out of range)")});
    }
    if (document.is_null()) return std::optional<SecureFolderManifestPtr>();
    auto manifest = fromJson(document);
    if (!manifest) return platform::unexpected(manifest.error());
    return std::optional<SecureFolderManifestPtr>(std::move(*manifest));
}

nlohmann::json SecureFolderManifest::toJson() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : items_) list.push_back(item->toJson());
    nlohmann::json document = nlohmann::json::object();
    document["items"] = std::move(list);
    document["created"] = dateToJson(created_);
    document["modified"] = dateToJson(modified_);
    return document;
}

QByteArray SecureFolderManifest::encode() const { return manifesttext::write(items_, created_, modified_); }

}  // namespace cindral
