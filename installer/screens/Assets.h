#pragma once
// The installer's pictures: the SVG image assets of its module, by name, either as drawn or as a
// template (every painted pixel in one colour, its alpha kept), drawn at the size they are shown.
//
//   Image { source: Assets.image("logo") }
//   Image { source: Assets.templateImage("checkmark", Styles.background); sourceSize: Qt.size(14, 13) }

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>
#include <QUrl>

class QQmlEngine;

namespace installer {

// The asset's file in the module's resources; empty for a name that is not one of the assets.
QString assetPath(const QString& name);
// The asset drawn at `size` (its own size when empty), tinted with `tint` when it is valid.
QImage renderAsset(const QString& name, QSize size, const QColor& tint = QColor());

class Assets : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit Assets(QObject* parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE static QUrl image(const QString& name);
    Q_INVOKABLE static QUrl templateImage(const QString& name, const QColor& color);
};

// Serves "image://installer-template/<name>?<#aarrggbb>".
class TemplateImageProvider : public QQuickImageProvider {
public:
    TemplateImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// Makes an engine ready for the installer's module: the kit's set-up (fonts, module paths), the
// template images and the module's animations.
void initializeScreens(QQmlEngine& engine);

}  // namespace installer
