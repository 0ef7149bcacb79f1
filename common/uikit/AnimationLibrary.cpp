#include "common/uikit/AnimationLibrary.h"

#include <rlottie.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <algorithm>
#include <cmath>

#include "platform/bundle/Bundle.h"

namespace uikit {

namespace {
QMutex foldersLock;
QStringList& addedFolders() {
    static QStringList folders;
    return folders;
}
}  // namespace

void AnimationLibrary::addSearchFolder(const QString& folder) {
    QMutexLocker lock(&foldersLock);
    if (!addedFolders().contains(folder)) addedFolders() << folder;
}

QStringList AnimationLibrary::searchFolders() {
    QStringList folders;
    {
        QMutexLocker lock(&foldersLock);
        folders = addedFolders();
    }
    folders << QStringLiteral(":/qt/qml/Korvi/UiKit/animations");
    const QString resources = platform::Bundle::main().resourcesPath();
    if (!resources.isEmpty()) folders << resources;
    return folders;
}

std::optional<QByteArray> AnimationLibrary::data(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return std::nullopt;
    for (const QString& folder : searchFolders()) {
        QFile file(QDir(folder).filePath(name + QStringLiteral(".json")));
        if (file.open(QIODevice::ReadOnly)) return file.readAll();
    }
    return std::nullopt;
}

std::shared_ptr<rlottie::Animation> AnimationLibrary::load(const QString& name) {
    const auto json = data(name);
    if (!json) return nullptr;
    std::unique_ptr<rlottie::Animation> animation =
        rlottie::Animation::loadFromData(json->toStdString(), name.toStdString(), "", true);
    if (!animation || animation->totalFrame() == 0) return nullptr;
    return std::shared_ptr<rlottie::Animation>(std::move(animation));
}

FramePosition framePosition(double elapsed, int totalFrames, double frameRate, LoopMode mode, int repeatCount) {
    if (totalFrames <= 1 || frameRate <= 0) return {0, mode == LoopMode::PlayOnce};
    const double last = totalFrames - 1;
    const double length = last / frameRate;  // seconds from the first frame to the last
    const double played = std::max(0.0, elapsed);
    const double passes = played / length;
    const double within = (passes - std::floor(passes)) * last;
    switch (mode) {
        case LoopMode::PlayOnce:
            return played >= length ? FramePosition{last, true} : FramePosition{played * frameRate, false};
        case LoopMode::Loop:
            return {within, false};
        case LoopMode::AutoReverse: {
            const bool backwards = static_cast<long long>(std::floor(passes)) % 2 == 1;
            return {backwards ? last - within : within, false};
        }
        case LoopMode::Repeat:
        case LoopMode::RepeatBackwards: {
            const bool backwards = mode == LoopMode::RepeatBackwards;
            if (passes >= std::max(1, repeatCount)) return {backwards ? 0.0 : last, true};
            return {backwards ? last - within : within, false};
        }
    }
    return {0, true};
}

QRectF contentRect(QSizeF source, QSizeF target, ContentMode mode) {
    if (source.isEmpty() || target.isEmpty() || mode == ContentMode::ScaleToFill) return QRectF(QPointF(0, 0), target);
    const double sx = target.width() / source.width();
    const double sy = target.height() / source.height();
    const double scale = mode == ContentMode::AspectFit ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size(source.width() * scale, source.height() * scale);
    return QRectF(QPointF((target.width() - size.width()) / 2, (target.height() - size.height()) / 2), size);
}

}  // namespace uikit
