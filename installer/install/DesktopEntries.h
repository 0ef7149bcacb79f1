#pragma once
// The desktop's form of the applications folder: one desktop entry for each installed app, which
// lists it in the desktop's menu and search, shows its icon and starts it. The entries go into the
// applications folder of the user running the installer ($XDG_DATA_HOME/applications, by default
// ~/.local/share/applications), written with that user's rights, each named after the app's
// identifier ("com.dravik.Cindral.desktop", the name each program gives its windows). They name the
// program and the icon inside the bundle at its place in the install root, so an update that
// replaces the bundle leaves them right.
//
// An entry holds its name, its icon (the file the bundle's Info.plist names as CFBundleIconFile in
// Contents/Resources; none where it names none), the program to start (by the bundle's
// CFBundleExecutable), which is also its TryExec (a desktop hides an entry whose program is gone),
// and the app's categories. A program path that an entry cannot carry (one with a control character
// or "=") gets no entry.
//
// An entry is written atomically and only when the file does not already hold those bytes.
// Whatever else is at its path that is not a folder (a symbolic link, a FIFO, a device, a socket) is
// replaced, never written through or read.

#include <QByteArray>
#include <QString>
#include <optional>

#include "installer/install/BundledAppsInstaller.h"
#include "platform/core/Expected.h"

namespace installer {

// $XDG_DATA_HOME/applications where that is an absolute path, otherwise
// <home>/.local/share/applications; empty without a home folder.
QString userApplicationsFolder();

// "com.dravik.Cindral.desktop".
QString desktopEntryFileName(const CarriedApp& app);

// `path` as the Exec key's program: quoted, with the characters quoting reserves and "%" escaped.
// None when no entry can name it: it holds a control character or "=".
std::optional<QString> execProgram(const QString& path);

// The entry of `app` for the program at `program` and the icon at `icon` (no Icon key when it is
// empty). Fails, with the reason, when either path cannot be written in an entry.
platform::Expected<QByteArray, QString> desktopEntryText(const CarriedApp& app, const QString& program,
                                                         const QString& icon);

// Writes the entry of `app`, installed at `installedApp`, into `folder` (made when missing). True
// when it was written, false when the file held those bytes already; fails with the reason.
platform::Expected<bool, QString> writeDesktopEntry(const QString& folder, const CarriedApp& app,
                                                    const QString& installedApp);

// Removes the entry of `app` from `folder` (anything at its path but a folder); fails with the
// reason when something is there that could not be removed.
platform::Expected<void, QString> removeDesktopEntry(const QString& folder, const CarriedApp& app);

}  // namespace installer
