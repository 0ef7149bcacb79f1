#pragma once
// Shared set-up of the installer's pairing suites: the installer's bundle (the logger needs its
// identifier), captured log lines, crash reports and console lines, and a dependency scope with an
// in-memory keychain.

#include <QString>
#include <QStringList>
#include <memory>

#include "installer/core/Console.h"
#include "installer/core/InstallerSettings.h"
#include "platform/bundle/Bundle.h"
#include "platform/crash/CrashReporter.h"
#include "platform/deps/Dependencies.h"
#include "platform/keychain/KeychainStore.h"
#include "platform/log/SystemLog.h"

namespace installertest {

inline platform::Bundle installerBundle() {
    return platform::Bundle(
        QStringLiteral("/opt/korvi/KorviInstaller.app"),
        QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.dravik.KorviInstaller")},
                    {QStringLiteral("CFBundleName"), QStringLiteral("KorviInstaller")},
                    {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.0")},
                    {QStringLiteral("CFBundleVersion"), QStringLiteral("15")}});
}

struct Environment {
    Environment()
        : scope(platform::DependencyMode::test), keychain(std::make_shared<platform::keychain::InMemoryKeychain>()) {
        platform::Bundle::setMain(installerBundle());
        scope.set<installer::InstallerKeychainKey>(keychain);
    }
    // The log lines as written, without the sign of their level and the closing ".".
    QStringList lines() const {
        QStringList out;
        for (QString line : log.messages()) {
            const auto mark = line.indexOf(QStringLiteral(" - "));
            if (mark >= 0 && mark <= 4) line = line.mid(mark + 3);
            if (line.endsWith(QLatin1Char('.'))) line.chop(1);
            out.append(line);
        }
        return out;
    }
    // How many lines are exactly `text`.
    int count(const QString& text) const { return int(lines().count(text)); }

    platform::log::ScopedLogCapture log;
    platform::crash::ScopedCrashRecorder crashes;
    installer::ScopedConsoleCapture console;
    platform::DependencyScope scope;
    std::shared_ptr<platform::keychain::InMemoryKeychain> keychain;
};

}  // namespace installertest

#include <ostream>
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
