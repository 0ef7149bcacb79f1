#pragma once
// A port of 127.0.0.1 on which nothing listens (a connection is refused, as from a backend that is
// down or out of reach) until open() makes it forward every connection, byte for byte, to another
// port of 127.0.0.1: the same address then reaches a backend that has come up.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace shelltest {

class LatePort {
public:
    LatePort() {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0)) port_ = probe.serverPort();
    }

    quint16 port() const { return port_; }
    // The form the environment item stores.
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }

    // From now on every connection reaches `target`.
    bool open(quint16 target) {
        if (!server_.listen(QHostAddress::LocalHost, port_)) return false;
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this, target] {
            while (QTcpSocket* client = server_.nextPendingConnection()) forward(client, target);
        });
        return true;
    }

private:
    static void pipe(QTcpSocket* from, QTcpSocket* to) {
        QObject::connect(from, &QTcpSocket::readyRead, to, [from, to] { to->write(from->readAll()); });
        QObject::connect(from, &QTcpSocket::disconnected, to, [to] { to->disconnectFromHost(); });
    }

    void forward(QTcpSocket* client, quint16 target) {
        auto* upstream = new QTcpSocket(client);
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(upstream, &QTcpSocket::connected, client, [client, upstream] {
            pipe(client, upstream);
            pipe(upstream, client);
            upstream->write(client->readAll());  // what came before the backend answered
        });
        QObject::connect(upstream, &QTcpSocket::errorOccurred, client, [client] { client->abort(); });
        upstream->connectToHost(QHostAddress::LocalHost, target);
    }

    quint16 port_ = 0;
    QTcpServer server_;
};

}  // namespace shelltest
