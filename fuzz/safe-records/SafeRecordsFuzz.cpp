// Feeds the manifest decoder with arbitrary text, and the item decoder with every JSON object the
// text holds at its top level or in "items". A manifest that decodes must encode and decode again,
// and a text the direct reader of the written form takes must read the same through a JSON tree.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "main-app/safe/ManifestText.h"
#include "main-app/safe/SecureFolderItem.h"
#include "main-app/safe/SecureFolderManifest.h"

namespace {

bool sameItem(const cindral::SecureFolderItem& a, const cindral::SecureFolderItem& b) {
    // An unreadable "created" is the moment of reading, so it is left out.
    return a.id() == b.id() && a.remoteId() == b.remoteId() && a.name() == b.name() &&
           a.folderPath() == b.folderPath() && a.rootFolderId() == b.rootFolderId() && a.size() == b.size() &&
           a.modified() == b.modified() && a.crc() == b.crc() && a.isFolder() == b.isFolder();
}

void checkDirectReader(const QByteArray& text) {
    const auto direct = cindral::manifesttext::read(text);
    if (!direct) return;
    const nlohmann::json tree = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (tree.is_discarded()) abort();
    const auto viaTree = cindral::SecureFolderManifest::fromJson(tree);
    if (!viaTree) abort();
    const auto& items = (*viaTree)->items();
    if (items.size() != direct->items.size() || (*viaTree)->created() != direct->created ||
        (*viaTree)->modified() != direct->modified)
        abort();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!sameItem(*items[i], *direct->items[i])) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
    checkDirectReader(text);
    auto manifest = cindral::SecureFolderManifest::decode(text);
    if (manifest && manifest.value()) {
        auto again = cindral::SecureFolderManifest::decode((*manifest.value())->encode());
        if (!again || !again.value()) abort();
    }
    nlohmann::json document = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (document.is_discarded()) return 0;
    if (document.is_object()) {
        (void)cindral::SecureFolderItem::fromJson(document);
        if (document.contains("items") && document["items"].is_array()) {
            for (const auto& item : document["items"]) (void)cindral::SecureFolderItem::fromJson(item);
        }
    }
    return 0;
}
