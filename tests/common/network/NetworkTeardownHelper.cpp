// Sends one request through the main thread's network manager to a keep-alive server on
// 127.0.0.1 and a second one that is never answered, lets the application object go, and prints how many of Qt's
// network threads still run: one left over keeps delivering events while the process tears the application down.
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "common/network/NetworkAccess.h"

namespace {

int networkThreadsRunning() {
    int count = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed().startsWith("QNetworkAccess")) ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    {
        QCoreApplication app(argc, argv);
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost)) return 2;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, request] {
                    request->append(socket->readAll());
                    if (!request->contains("\r\n\r\n")) return;
                    request->clear();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok");
                });
            }
        });

        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
        QNetworkReply* reply = common::networkAccessManager().get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!reply->isFinished() || reply->readAll() != "ok") {
            std::printf("no answer: %s\n", qPrintable(reply->errorString()));
            return 2;
        }
        std::printf("answered; network threads while the application lives: %d\n", networkThreadsRunning());

        // A second request stays in flight: this server reads it and never answers.
        QTcpServer silent;
        if (!silent.listen(QHostAddress::LocalHost)) return 2;
        bool heard = false;
        QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
            while (QTcpSocket* socket = silent.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, &loop, [&] {
                    heard = true;
                    loop.quit();
                });
        });
        QNetworkReply* pending = common::networkAccessManager().get(
            QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()))));
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        if (!heard || pending->isFinished()) {
            std::printf("the second request did not stay in flight\n");
            return 2;
        }
        std::printf("a request in flight as the application goes\n");
    }
    // A stopped thread leaves the task list a moment after it returns from its loop; one still
    // running its loop never does.
    int left = networkThreadsRunning();
    for (int i = 0; left > 0 && i < 500; ++i) {
        QThread::msleep(10);
        left = networkThreadsRunning();
    }
    std::printf("network threads left: %d\n", left);
    std::fflush(stdout);
    return left == 0 ? 0 : 1;
}
