#pragma once
// Getting a QML engine ready for the kit: registers the Karla faces and makes the kit's module
// (import Korvi.UiKit) and every module built into the program findable. A program links
// common_uikitplugin (which brings the kit's library) and calls this once per engine.
//
//   QQmlApplicationEngine engine;
//   uikit::initialize(engine);

class QQmlEngine;

namespace uikit {

void initialize(QQmlEngine& engine);

}  // namespace uikit
