// run-helper: what scripts/run and the whole-family tests do around Cindral.
//
//   run-helper grab <file.png>
//       writes a picture of the whole screen (the display in DISPLAY), as the phone's camera
//       would see it
//   run-helper prepare-cindral <host:port>
//       stores the backend host for Cindral and marks its first launch as done, so the first
//       launch keeps that host instead of clearing Cindral's keychain items
//   run-helper seed-account <control port> <token> <user id>
//       makes the phone's account in the development backend, over its control port
//
// Exits 0 on success; otherwise says why on standard error.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>

#include "main-app/account/JsonCoding.h"
#include "main-app/account/KeychainClients.h"
#include "main-app/account/KeychainRecords.h"
#include "platform/defaults/DefaultsStore.h"
#include "platform/deps/Dependencies.h"

namespace {

int fail(const char* message) {
    std::fprintf(stderr, "run-helper: %s\n", message);
    return 1;
}

int grab(const QString& path) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return fail("no screen");
    const QPixmap picture = screen->grabWindow(0);
    if (picture.isNull() || !picture.save(path, "PNG")) return fail("the screen could not be grabbed");
    return 0;
}

int prepareCindral(const QString& host) {
    const auto environment = platform::Dependencies::get<cindral::EnvironmentKeychainKey>();
    if (!environment.simple->storeData(cindral::jsonEncoded(cindral::URLEnvironment{host}),
                                       QString::fromLatin1(cindral::EnvironmentKeychain::account)))
        return fail("the backend host could not be stored");
    // Cindral's standard defaults: its bundle identifier's suite.
    auto defaults = platform::defaults::makeFileDefaults(QStringLiteral("com.dravik.Cindral"));
    defaults->setValue(QStringLiteral("hasRunBefore"), true);
    defaults->sync();
    return 0;
}

int seedAccount(int controlPort, const QString& token, const QString& userId) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/control/accounts").arg(controlPort)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const nlohmann::json account{{"token", token.toStdString()}, {"userId", userId.toStdString()}};
    std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray::fromStdString(account.dump())));
    QTimer::singleShot(10000, reply.get(), &QNetworkReply::abort);
    QObject::connect(reply.get(), &QNetworkReply::finished, QCoreApplication::instance(), &QCoreApplication::quit);
    if (!reply->isFinished()) QCoreApplication::exec();
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return fail("the development backend did not take the account");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* command = argc > 1 ? argv[1] : "";
    if (std::strcmp(command, "grab") == 0 && argc == 3) {
        QGuiApplication app(argc, argv);
        return grab(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    if (std::strcmp(command, "prepare-cindral") == 0 && argc == 3)
        return prepareCindral(QString::fromLocal8Bit(argv[2]));
    if (std::strcmp(command, "seed-account") == 0 && argc == 5)
        return seedAccount(QString::fromLocal8Bit(argv[2]).toInt(), QString::fromLocal8Bit(argv[3]),
                           QString::fromLocal8Bit(argv[4]));
    std::fprintf(stderr,
                 "usage: run-helper grab <file.png> | prepare-cindral <host:port> | "
                 "seed-account <control port> <token> <user id>\n");
    return 2;
}
