#pragma once
// The actions on one file or folder of the safe, in their order: Delete, Rename, Move, Download.
// The kit's HoverButton shows one; the safe's browser offers them in its menus and bars.

#include <QtQml/qqmlregistration.h>

#include <QString>

namespace uikit {

namespace MoreActionEnum {
Q_NAMESPACE
QML_NAMED_ELEMENT(MoreAction)
enum class MoreAction { Delete, Rename, Move, Download };
Q_ENUM_NS(MoreAction)
}  // namespace MoreActionEnum
using MoreAction = MoreActionEnum::MoreAction;

// The image of a HoverButton for `action` ("delete", "move", "download"; "_filled" while the
// pointer is over it). Rename has no image: empty.
QString hoverButtonImage(MoreAction action, bool hovered);

}  // namespace uikit
