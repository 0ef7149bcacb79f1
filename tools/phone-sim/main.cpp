// phone-sim: the phone, for tests and development runs on one machine.
//
//   phone-sim --keys <file.json> [--signing-key B64] [--agreement-key B64] [--safe-key B64]
//             [--client <device id>=<B64 signing public key>]... [--print-public-keys]
//             [--name <service name>] [--passcode <text>] [--port N] [--relay-port N]
//             [--backend-control <port>] [--backend <host:port> --backend-ca <file.pem>]
//             [--auth-token <token>]
//             [--policy approve|decline|garbage|stale|drop-mid-frame|oversize] [--wait-ms N]
//             [--answer-relayed-on-link] [--relay-hold-ms N]
//
// Listens on 127.0.0.1 for framed links and for relayed requests (HTTP), publishes "_dravik._tcp"
// under --name through Avahi, registers its relay port with the development backend's control
// port, then prints
// "READY link=<port> relay=<port>". After that every happening is one line "EVENT <json>".
// Standard input takes commands, one per line: "pair <korvi://pair-client?... link>" (or an
// installer's korvi://pair-installer?... link, which pairs all of its clients),
// "pair-image <file>" with a picture (PNG) of the link's QR code, "send-unsolicited [<transaction>]"
// (a reply nobody asked for, on every introduced link), "lock" (the lock notice on every link) or
// "unpublish" (the service leaves the network's listings; open links stay as they are).
// The program exits when standard input closes or on SIGTERM/SIGINT.

#include <signal.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QNetworkProxy>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "platform/crypto/Random.h"
#include "platform/dnssd/ServicePublisher.h"
#include "tools/phone-sim/QrImage.h"
#include "tools/phone-sim/Simulator.h"

using namespace phonesim;

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] void die(const QString& message, int code = 2) {
    std::fprintf(stderr, "phone-sim: %s\n", message.toUtf8().constData());
    std::exit(code);
}

QString randomHex(int bytes) {
    auto random = platform::crypto::randomBytes(std::size_t(bytes));
    if (!random) die(QStringLiteral("no random bytes"), 1);
    return QString::fromLatin1(random->toHex()).toUpper();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The simulated phone"));
    parser.addHelpOption();
    const QCommandLineOption keysFile(QStringLiteral("keys"), QStringLiteral("JSON file with the phone's keys"), QStringLiteral("file"));
    const QCommandLineOption signingKey(QStringLiteral("signing-key"), QStringLiteral("P-256 signing scalar, Base64"), QStringLiteral("b64"));
    const QCommandLineOption agreementKey(QStringLiteral("agreement-key"), QStringLiteral("P-256 key-agreement scalar, Base64"), QStringLiteral("b64"));
    const QCommandLineOption safeKey(QStringLiteral("safe-key"), QStringLiteral("the 32-byte safe key, Base64"), QStringLiteral("b64"));
    const QCommandLineOption client(QStringLiteral("client"), QStringLiteral("a paired client: <device id>=<signing public key, Base64>"), QStringLiteral("entry"));
    const QCommandLineOption printPublicKeys(QStringLiteral("print-public-keys"), QStringLiteral("print the public keys as JSON and exit"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("publish _dravik._tcp under this name"), QStringLiteral("name"));
    const QCommandLineOption passcode(QStringLiteral("passcode"), QStringLiteral("passcode handed out with the service name"), QStringLiteral("text"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("link port (0: any)"), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption relayPort(QStringLiteral("relay-port"), QStringLiteral("relay port (0: any)"), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption backendControl(QStringLiteral("backend-control"), QStringLiteral("the development backend's control port"), QStringLiteral("port"));
    const QCommandLineOption backend(QStringLiteral("backend"), QStringLiteral("the backend API's host:port (TLS)"), QStringLiteral("host"));
    const QCommandLineOption backendCa(QStringLiteral("backend-ca"), QStringLiteral("extra trusted CA for the backend"), QStringLiteral("file"));
    const QCommandLineOption authToken(QStringLiteral("auth-token"), QStringLiteral("the phone's sign-in with the backend"), QStringLiteral("token"));
    const QCommandLineOption policy(QStringLiteral("policy"), QStringLiteral("how to answer: ") + answerNames().join(QStringLiteral(", ")),
                                    QStringLiteral("answer"), QStringLiteral("approve"));
    const QCommandLineOption waitMs(QStringLiteral("wait-ms"), QStringLiteral("wait before answering"), QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption relayedOnLink(QStringLiteral("answer-relayed-on-link"), QStringLiteral("answer relayed requests on the client's link"));
    const QCommandLineOption noFastOpen(QStringLiteral("no-fast-open"), QStringLiteral("take no TCP Fast Open SYNs on the link port"));
    const QCommandLineOption relayHold(QStringLiteral("relay-hold-ms"), QStringLiteral("how long a relayed request waits for a link"),
                                       QStringLiteral("N"), QStringLiteral("30000"));
    parser.addOptions({keysFile, signingKey, agreementKey, safeKey, client, printPublicKeys, name, passcode, port, relayPort,
                       backendControl, backend, backendCa, authToken, policy, waitMs, relayedOnLink, relayHold, noFastOpen});
    parser.process(app);

    SimulatorConfig config;
    if (parser.isSet(keysFile)) {
        QFile file(parser.value(keysFile));
        if (!file.open(QIODevice::ReadOnly)) die(QStringLiteral("cannot read %1").arg(file.fileName()));
        const QByteArray data = file.readAll();
        auto json = nlohmann::json::parse(data.constData(), data.constData() + data.size(), nullptr, false);
        if (json.is_discarded()) die(QStringLiteral("%1 is not JSON").arg(file.fileName()));
        if (auto merged = config.identity.merge(json); !merged) die(merged.error());
    }
    nlohmann::json overrides = nlohmann::json::object();
    if (parser.isSet(signingKey)) overrides["signingKey"] = parser.value(signingKey).toStdString();
    if (parser.isSet(agreementKey)) overrides["agreementKey"] = parser.value(agreementKey).toStdString();
    if (parser.isSet(safeKey)) overrides["safeKey"] = parser.value(safeKey).toStdString();
    if (auto merged = config.identity.merge(overrides); !merged) die(merged.error());
    for (const QString& entry : parser.values(client)) {
        const auto mark = entry.indexOf(QLatin1Char('='));
        if (mark <= 0) die(QStringLiteral("--client takes <device id>=<key>"));
        if (auto added = config.identity.addClient(entry.left(mark), entry.mid(mark + 1)); !added) die(added.error());
    }
    if (const QString missing = config.identity.missing(); !missing.isEmpty()) die(QStringLiteral("no %1 given").arg(missing));
    if (parser.isSet(printPublicKeys)) {
        say(QString::fromStdString(config.identity.publicKeys().dump()));
        return 0;
    }

    auto answer = answerFromName(parser.value(policy));
    if (!answer) die(QStringLiteral("unknown policy \"%1\"").arg(parser.value(policy)));
    config.policy.answer = *answer;
    config.policy.wait = std::chrono::milliseconds(parser.value(waitMs).toInt());
    config.policy.answerRelayedOnLink = parser.isSet(relayedOnLink);
    config.policy.relayHold = std::chrono::milliseconds(parser.value(relayHold).toInt());
    if (parser.isSet(name))
        config.service = ServiceAnnouncement{parser.value(name), parser.isSet(passcode) ? parser.value(passcode) : randomHex(8)};
    config.authToken = parser.value(authToken);
    config.backendControlPort = quint16(parser.value(backendControl).toUInt());
    config.backendHost = parser.value(backend);
    config.backendCaFile = parser.value(backendCa);
    config.fastOpen = !parser.isSet(noFastOpen);

    if (::pipe(signalPipe) != 0) die(QStringLiteral("no pipe"), 1);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    QSocketNotifier stopNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    Simulator simulator(config);
    QObject::connect(&simulator, &Simulator::event, [](const QString& json) { say(QStringLiteral("EVENT ") + json); });
    QString error;
    if (!simulator.listen(quint16(parser.value(port).toUInt()), quint16(parser.value(relayPort).toUInt()), &error))
        die(QStringLiteral("cannot listen: ") + error, 1);

    // READY once the service is published and the backend knows the relay port.
    int outstanding = 1;
    auto oneDone = [&] {
        if (--outstanding == 0)
            say(QStringLiteral("READY link=%1 relay=%2").arg(simulator.linkPort()).arg(simulator.relayPort()));
    };
    std::unique_ptr<platform::dnssd::ServicePublisher> publisher;
    if (config.service) {
        ++outstanding;
        publisher = std::make_unique<platform::dnssd::ServicePublisher>(config.service->name, QStringLiteral("_dravik._tcp"),
                                                                        simulator.linkPort());
        auto onState = [&](platform::dnssd::ServicePublisher::State state) {
            if (state == platform::dnssd::ServicePublisher::State::failed)
                die(QStringLiteral("cannot publish: ") + publisher->errorText(), 3);
            if (state == platform::dnssd::ServicePublisher::State::established) oneDone();
        };
        QObject::connect(publisher.get(), &platform::dnssd::ServicePublisher::stateChanged, onState);
        if (publisher->state() != platform::dnssd::ServicePublisher::State::registering) onState(publisher->state());
    }
    if (config.backendControlPort != 0) {
        ++outstanding;
        simulator.registerWithBackend([&](bool ok, const QString& why) {
            if (!ok) die(QStringLiteral("the backend did not take the relay port: ") + why, 1);
            oneDone();
        });
    }
    oneDone();

    QByteArray input;
    QSocketNotifier stdinNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinNotifier, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            stdinNotifier.setEnabled(false);
            app.quit();
            return;
        }
        input.append(buffer, qsizetype(got));
        qsizetype end;
        while ((end = input.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(input.left(end)).trimmed();
            input.remove(0, end + 1);
            if (line.startsWith(QLatin1String("pair ")))
                simulator.pair(line.mid(5).trimmed());
            else if (line.startsWith(QLatin1String("pair-image "))) {
                auto text = readQrImage(line.mid(11).trimmed());
                if (text)
                    simulator.pair(QString::fromUtf8(*text));
                else
                    say(QStringLiteral("EVENT ") + QString::fromStdString(nlohmann::json{{"event", "pairingFailed"}, {"reason", text.error().toStdString()}}.dump()));
            }
            else if (line == QLatin1String("send-unsolicited") || line.startsWith(QLatin1String("send-unsolicited ")))
                simulator.sendUnsolicited(line.mid(16).trimmed());
            else if (line == QLatin1String("lock"))
                simulator.lock();
            else if (line == QLatin1String("unpublish")) {
                publisher.reset();
                say(QStringLiteral("EVENT {\"event\":\"unpublished\"}"));
            } else if (!line.isEmpty())
                std::fprintf(stderr, "phone-sim: unknown command\n");
        }
    });

    return app.exec();
}
