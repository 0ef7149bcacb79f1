/*
 * Builds the installer's settings from environment variables, the main bundle's Info dictionary
 * and fixed defaults, and supplies the keychain implementations used live and in tests.
 */
#include "installer/core/InstallerSettings.h"

#include <QDir>

#include "platform/bundle/Bundle.h"

#ifndef KORVI_INSTALL_ROOT
#define KORVI_INSTALL_ROOT "/opt/korvi"
#endif

namespace installer {

namespace {

QString environmentOr(const char* name, const QString& fallback) {
    const QByteArray value = qgetenv(name);
    // An unset variable and one set to an empty string both fall back.
    return value.isEmpty() ? fallback : QString::fromLocal8Bit(value);
}

}  // namespace

InstallerSettings InstallerSettings::fromEnvironment() {
    InstallerSettings settings;
    settings.backendHost = environmentOr("KORVI_BACKEND_HOST", QStringLiteral("api.korvi.app"));
    const QVariant token = platform::Bundle::main().infoValue(QStringLiteral("KorviAntiForgeryToken"));
    // A missing key, or a value of another type, leaves the token empty.
    if (token.typeId() == QMetaType::QString) settings.antiForgeryToken = token.toString();
    settings.installRoot = QDir::cleanPath(environmentOr("KORVI_INSTALL_ROOT", QStringLiteral(KORVI_INSTALL_ROOT)));
    settings.pkexecPath = QStringLiteral("/usr/bin/pkexec");
    return settings;
}

InstallerKeychainKey::Value InstallerKeychainKey::liveValue() {
    return platform::keychain::makeSecretServiceKeychain();
}

InstallerKeychainKey::Value InstallerKeychainKey::testValue() {
    return std::make_shared<platform::keychain::InMemoryKeychain>();
}

QString installedHostPath(const QString& installRoot) {
    // The install root is cleaned first, so "/a/b/" and "/a/b" give the same host path.
    return QDir::cleanPath(installRoot) + QStringLiteral("/Korvi Agent.app/") + QLatin1String(hostPathInAgentBundle);
}

}  // namespace installer
