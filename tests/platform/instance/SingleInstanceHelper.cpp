// A program that claims the one-copy guard as the real programs do, and notes what becomes of it:
// each line of KORVI_INSTANCE_TEST_EVENTS is "<pid> <event>", appended by every copy:
//   first | handed-over | failed      what claim() answered
//   activated                         a later start handed over to this copy
//   relaunched                        this copy started its replacement (KORVI_INSTANCE_TEST_RELAUNCH=1)
//   guard gone                        this copy destroyed its guard and runs on (KORVI_INSTANCE_TEST_DROP_GUARD=1)
//   log <message>                     a line the guard wrote to the system log
// The guard's data folder is KORVI_INSTANCE_TEST_DATA; KORVI_INSTANCE_TEST_HAND_OVER_MS bounds a
// later start's tries to reach the running copy. SIGTERM ends a running copy (status 0).
//
// With KORVI_INSTANCE_TEST_IMPOSTOR=<path>, it claims nothing: it listens at that path as a copy
// would and answers "ok" to whatever it is sent, noting
//   listening | connection | asked <line>
// until it is killed.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <memory>

#include "platform/instance/SingleInstance.h"
#include "platform/log/SystemLog.h"
#include "platform/update/Updater.h"

namespace {

void note(const QString& event) {
    QFile events(qEnvironmentVariable("KORVI_INSTANCE_TEST_EVENTS"));
    if (!events.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    events.write(QByteArray::number(qint64(::getpid())) + ' ' + event.toUtf8() + '\n');
}

class NotingSink : public platform::log::LogSink {
public:
    void write(const platform::log::LogRecord& record) override { note(QStringLiteral("log ") + record.message); }
};

int terminationPipe[2] = {-1, -1};

// Something other than the guard listening where the guard would, and agreeing to everything.
int impostor(QCoreApplication& app, const QString& path) {
    QLocalServer server;
    QObject::connect(&server, &QLocalServer::newConnection, [&server] {
        while (QLocalSocket* peer = server.nextPendingConnection()) {
            note(QStringLiteral("connection"));
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] {
                while (peer->canReadLine()) {
                    note(QStringLiteral("asked ") + QString::fromUtf8(peer->readLine().trimmed()));
                    peer->write("ok\n");
                }
            });
        }
    });
    if (!server.listen(path)) return 2;
    note(QStringLiteral("listening"));
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    using platform::instance::SingleInstance;
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("KORVI_INSTANCE_TEST_IMPOSTOR"))
        return impostor(app, qEnvironmentVariable("KORVI_INSTANCE_TEST_IMPOSTOR"));

    platform::log::SystemLog::setSinks({std::make_shared<NotingSink>()});
    SingleInstance::Options options;
    options.program = QStringLiteral("the helper");
    options.dataDirectory = qEnvironmentVariable("KORVI_INSTANCE_TEST_DATA");
    if (const int bound = qEnvironmentVariableIntValue("KORVI_INSTANCE_TEST_HAND_OVER_MS"); bound > 0)
        options.handOverBound = std::chrono::milliseconds(bound);
    auto instance = std::make_unique<SingleInstance>(options);
    switch (instance->claim()) {
        case SingleInstance::Start::handedOver:
            note(QStringLiteral("handed-over"));
            return 0;
        case SingleInstance::Start::failed:
            note(QStringLiteral("failed"));
            return 1;
        case SingleInstance::Start::first:
            note(QStringLiteral("first"));
            break;
    }
    QObject::connect(instance.get(), &SingleInstance::handOverRequested, [] { note(QStringLiteral("activated")); });

    if (::pipe2(terminationPipe, O_CLOEXEC) != 0) return 2;
    ::signal(SIGTERM, [](int) { (void)!::write(terminationPipe[1], "x", 1); });
    QSocketNotifier terminated(terminationPipe[0], QSocketNotifier::Read);
    QObject::connect(&terminated, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    if (qEnvironmentVariable("KORVI_INSTANCE_TEST_DROP_GUARD") == QLatin1String("1")) {
        // As a program's guard goes on its way out, while the process still has work to finish.
        instance.reset();
        note(QStringLiteral("guard gone"));
    }
    if (qEnvironmentVariable("KORVI_INSTANCE_TEST_RELAUNCH") == QLatin1String("1")) {
        // Its replacement does not replace itself in turn.
        qunsetenv("KORVI_INSTANCE_TEST_RELAUNCH");
        if (platform::update::relaunchProgram(QCoreApplication::applicationFilePath()))
            note(QStringLiteral("relaunched"));
    }
    return app.exec();
}
