#pragma once
// A fake machine for detection: a system root with browsers' install paths and a home folder with
// their profile folders, both inside one temporary folder.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "installer/browsers/BrowserExtensionChecker.h"

namespace browserstest {

class FakeTree {
public:
    FakeTree() {
        QDir().mkpath(root.filePath(QStringLiteral("system")));
        QDir().mkpath(root.filePath(QStringLiteral("home")));
    }
    installer::DetectionPaths paths() const {
        return installer::DetectionPaths{root.filePath(QStringLiteral("system")),
                                         root.filePath(QStringLiteral("home"))};
    }
    QString system(const QString& relative) const { return root.filePath(QStringLiteral("system/") + relative); }
    QString home(const QString& relative) const { return root.filePath(QStringLiteral("home/") + relative); }

    void file(const QString& path, const QByteArray& content = "x") const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) out.write(content);
    }
    void folder(const QString& path) const { QDir().mkpath(path); }

    QTemporaryDir root;
};

}  // namespace browserstest
