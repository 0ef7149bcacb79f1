#pragma once
// The four operations an item action control hands to the screen that performs them.

#include <QString>
#include <array>
#include <optional>

namespace cindral {

// `deleteItem` stands for the delete case (its id is "Delete").
enum class MoreAction { deleteItem, rename, move, download };

inline constexpr std::array<MoreAction, 4> allMoreActions = {MoreAction::deleteItem, MoreAction::rename,
                                                             MoreAction::move, MoreAction::download};

// "Delete", "Rename", "Move", "Download": also the localisation keys of the action bar's labels.
inline QString id(MoreAction action) {
    switch (action) {
        case MoreAction::deleteItem:
            return QStringLiteral("Delete");
        case MoreAction::rename:
            return QStringLiteral("Rename");
        case MoreAction::move:
            return QStringLiteral("Move");
        case MoreAction::download:
            return QStringLiteral("Download");
    }
    return {};
}

inline std::optional<MoreAction> moreActionFromId(const QString& text) {
    for (MoreAction action : allMoreActions)
        if (id(action) == text) return action;
    return std::nullopt;
}

}  // namespace cindral
