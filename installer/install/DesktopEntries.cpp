#include "installer/install/DesktopEntries.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cerrno>

#include "agent-shared/ManifestService.h"
#include "platform/bundle/Bundle.h"
#include "platform/core/RegularFile.h"
#include "platform/core/SystemError.h"
#include "platform/update/BundleInstaller.h"

namespace installer {

namespace {

// An entry written here is well under a kilobyte; a larger file at the path is simply replaced.
constexpr qint64 maxEntryBytes = 64 * 1024;

bool holdsControlCharacter(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return true;
    return false;
}

// A value of the entry: a backslash is written as two (control characters never get here).
QString escapedValue(QString text) { return text.replace(QLatin1Char('\\'), QLatin1String("\\\\")); }

QString entryPath(const QString& folder, const CarriedApp& app) {
    return QDir::cleanPath(folder) + QLatin1Char('/') + desktopEntryFileName(app);
}

}  // namespace

QString userApplicationsFolder() {
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(dataHome)) return QDir::cleanPath(dataHome) + QStringLiteral("/applications");
    const auto home = kvshared::ManifestService::homeFolder();
    if (!home) return {};
    return QDir::cleanPath(*home) + QStringLiteral("/.local/share/applications");
}

QString desktopEntryFileName(const CarriedApp& app) { return app.identifier + QStringLiteral(".desktop"); }

std::optional<QString> execProgram(const QString& path) {
    if (holdsControlCharacter(path) || path.contains(QLatin1Char('='))) return std::nullopt;
    // Quoted whole, whatever it holds: inside the quotes a backslash goes before '"', '`', '$' and
    // '\'; a literal '%' is "%%", in or out of quotes.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
        if (c == QLatin1Char('%')) quoted += c;
    }
    return quoted + QLatin1Char('"');
}

platform::Expected<QByteArray, QString> desktopEntryText(const CarriedApp& app, const QString& program,
                                                         const QString& icon) {
    const auto exec = execProgram(program);
    if (!exec) return platform::unexpected(program + QStringLiteral(" cannot be started from a desktop entry"));
    if (holdsControlCharacter(icon))
        return platform::unexpected(icon + QStringLiteral(" cannot be named in a desktop entry"));
    QString text =
        QStringLiteral("[Desktop Entry]\nType=Application\nName=") + escapedValue(app.name) + QLatin1Char('\n');
    if (!icon.isEmpty()) text += QStringLiteral("Icon=") + escapedValue(icon) + QLatin1Char('\n');
    // The string-value escape comes on top of the quoting: a backslash inside the quotes is four.
    text += QStringLiteral("TryExec=") + escapedValue(program) + QStringLiteral("\nExec=") + escapedValue(*exec) +
            QStringLiteral("\nTerminal=false\nCategories=") + app.categories +
            // A start that hands over to the running copy shows no window of its own: a desktop
            // waiting for one would show the app as starting until it gave up.
            QStringLiteral("\nStartupNotify=false\n") +
            // On X11 the program's window carries its name as its class: the desktop matches the
            // window to this entry by it.
            QStringLiteral("StartupWMClass=") + escapedValue(app.name) + QLatin1Char('\n');
    return text.toUtf8();
}

platform::Expected<bool, QString> writeDesktopEntry(const QString& folder, const CarriedApp& app,
                                                    const QString& installedApp) {
    const QString program = platform::update::bundleExecutable(installedApp);
    if (program.isEmpty()) return platform::unexpected(QStringLiteral("its Info.plist names no program"));
    QString icon;
    if (const auto bundle = platform::Bundle::load(installedApp)) {
        const QString name = bundle->infoString(QStringLiteral("CFBundleIconFile"));
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
            name != QLatin1String(".."))
            icon = bundle->resourcesPath() + QLatin1Char('/') + name;
    }
    const auto text = desktopEntryText(app, program, icon);
    if (!text) return platform::unexpected(text.error());

    if (!QDir().mkpath(folder)) return platform::unexpected(folder + QStringLiteral(" could not be made"));
    const QString path = entryPath(folder, app);
    const QByteArray native = QFile::encodeName(path);
    struct stat entry {};
    // The entry itself: a link there is looked at, never followed.
    if (::lstat(native.constData(), &entry) == 0) {
        if (S_ISDIR(entry.st_mode)) return platform::unexpected(path + QStringLiteral(" is a folder"));
        if (S_ISREG(entry.st_mode)) {
            QByteArray existing;
            const auto failed =
                platform::readRegularFile(path, maxEntryBytes, 4096, [&](QByteArrayView block) { existing += block; });
            if (!failed && existing == *text) return false;
        } else if (::unlink(native.constData()) != 0 && errno != ENOENT) {
            // Not written through: the save file below would follow a link to its target.
            return platform::unexpected(path + QStringLiteral(": ") + platform::systemErrorText(errno));
        }
    }
    // The desktop reads the old entry or the new one, never a part.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(*text) != text->size() || !out.commit()) {
        const QString why = out.errorString();
        out.cancelWriting();
        return platform::unexpected(path + QStringLiteral(": ") + why);
    }
    return true;
}

platform::Expected<void, QString> removeDesktopEntry(const QString& folder, const CarriedApp& app) {
    const QString path = entryPath(folder, app);
    const QByteArray native = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(native.constData(), &entry) != 0 || S_ISDIR(entry.st_mode)) return {};
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        return platform::unexpected(path + QStringLiteral(": ") + platform::systemErrorText(errno));
    return {};
}

}  // namespace installer
