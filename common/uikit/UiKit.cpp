#include "common/uikit/UiKit.h"

#include <QQmlEngine>

#include "common/uikit/Fonts.h"

namespace uikit {

void initialize(QQmlEngine& engine) {
    registerKarlaFonts();
    // Modules built into the program keep their files under this resource folder.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

}  // namespace uikit
