#pragma once
// Named vector animations (Lottie JSON) and the arithmetic of playing them.
//
// A name is looked up as "<name>.json" in the search folders, in order: those added with
// addSearchFolder (a program adds its own resource folder), the kit's own ":/qt/qml/Korvi/UiKit/
// animations", and the bundle's Contents/Resources. Loading goes through rlottie's model cache,
// keyed by name.

#include <QtQml/qqmlregistration.h>

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace rlottie {
class Animation;
}

namespace uikit {

namespace LoopModeEnum {
Q_NAMESPACE
QML_NAMED_ELEMENT(LoopMode)
// PlayOnce plays to the end and stops; Loop starts over; AutoReverse plays forwards then
// backwards, for ever; Repeat and RepeatBackwards play forwards (backwards) repeatCount times.
enum class LoopMode { PlayOnce, Loop, AutoReverse, Repeat, RepeatBackwards };
Q_ENUM_NS(LoopMode)
}  // namespace LoopModeEnum
using LoopMode = LoopModeEnum::LoopMode;

namespace ContentModeEnum {
Q_NAMESPACE
QML_NAMED_ELEMENT(ContentMode)
// ScaleToFill stretches; AspectFit shows it all; AspectFill covers the view, cropping.
enum class ContentMode { ScaleToFill, AspectFit, AspectFill };
Q_ENUM_NS(ContentMode)
}  // namespace ContentModeEnum
using ContentMode = ContentModeEnum::ContentMode;

class AnimationLibrary {
public:
    static void addSearchFolder(const QString& folder);
    static QStringList searchFolders();
    // The JSON of a named animation; none when no folder has it.
    static std::optional<QByteArray> data(const QString& name);
    // The animation, or null when it is missing or cannot be read.
    static std::shared_ptr<rlottie::Animation> load(const QString& name);
};

// Where a frame sits after `elapsed` seconds of playing, and whether playing has ended.
struct FramePosition {
    double frame = 0;
    bool finished = false;
    bool operator==(const FramePosition&) const = default;
};
FramePosition framePosition(double elapsed, int totalFrames, double frameRate, LoopMode mode, int repeatCount);

// The rectangle a picture of `source` size takes inside `target` (centred).
QRectF contentRect(QSizeF source, QSizeF target, ContentMode mode);

}  // namespace uikit
