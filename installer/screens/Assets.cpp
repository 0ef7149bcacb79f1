/*
 * Maps asset names to SVG resource files and QML image URLs; template URLs carry the colour, which
 * TemplateImageProvider parses back before rendering the tinted asset.
 */
#include "installer/screens/Assets.h"

#include <QFile>
#include <QPainter>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSvgRenderer>

#include "common/uikit/AnimationLibrary.h"
#include "common/uikit/UiKit.h"

namespace installer {

namespace {

const QString imagesFolder = QStringLiteral(":/qt/qml/KorviInstaller/images/");
const QString providerName = QStringLiteral("installer-template");

}  // namespace

QString assetPath(const QString& name) {
    // Only letters, digits, "_" and "-", at least one of them, so an empty name or one containing
    // "/" or ".." never reaches the file lookup.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!form.match(name).hasMatch()) return {};
    const QString path = imagesFolder + name + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

QImage renderAsset(const QString& name, QSize size, const QColor& tint) {
    const QString path = assetPath(name);
    if (path.isEmpty()) return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) return {};
    if (size.isEmpty()) size = renderer.defaultSize();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // The new image's pixels are uninitialised, so it starts transparent before the SVG is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    if (tint.isValid()) {
        // SourceIn keeps each drawn pixel's alpha and replaces its colour: with an opaque tint, a
        // pixel at alpha 128 becomes the tint at alpha 128.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    return image;
}

QUrl Assets::image(const QString& name) {
    const QString path = assetPath(name);
    return path.isEmpty() ? QUrl() : QUrl(QStringLiteral("qrc") + path);
}

QUrl Assets::templateImage(const QString& name, const QColor& color) {
    if (assetPath(name).isEmpty()) return {};
    return QUrl(QStringLiteral("image://") + providerName + QLatin1Char('/') + name + QLatin1Char('?') +
                color.name(QColor::HexArgb).mid(1));
}

TemplateImageProvider::TemplateImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage TemplateImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const int mark = id.indexOf(QLatin1Char('?'));
    const QString name = mark < 0 ? id : id.left(mark);
    QColor tint;
    if (mark >= 0) tint = QColor(QLatin1Char('#') + id.mid(mark + 1));
    // A missing or unparsable colour falls back to white.
    QImage image = renderAsset(name, requestedSize, tint.isValid() ? tint : QColor(Qt::white));
    if (size) *size = image.size();
    return image;
}

void initializeScreens(QQmlEngine& engine) {
    uikit::initialize(engine);
    uikit::AnimationLibrary::addSearchFolder(QStringLiteral(":/qt/qml/KorviInstaller/animations"));
    // Registers once per engine; the engine owns the provider.
    if (!engine.imageProvider(providerName)) engine.addImageProvider(providerName, new TemplateImageProvider);
}

}  // namespace installer
