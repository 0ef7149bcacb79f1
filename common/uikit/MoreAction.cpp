/*
 * Maps a safe action and its hover state to a kit image name, which Kit::image turns into a URL.
 */
#include "common/uikit/MoreAction.h"

namespace uikit {

QString hoverButtonImage(MoreAction action, bool hovered) {
    QString base;
    switch (action) {
        case MoreAction::Delete:
            base = QStringLiteral("delete");
            break;
        case MoreAction::Move:
            base = QStringLiteral("move");
            break;
        case MoreAction::Download:
            base = QStringLiteral("download");
            break;
        case MoreAction::Rename:
            // Rename returns the empty name at once, so no "_filled" suffix is added and
            // Kit::image gives an empty URL.
            return {};
    }
    return hovered ? base + QStringLiteral("_filled") : base;
}

}  // namespace uikit
