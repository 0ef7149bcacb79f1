#pragma once
// What the whole-family tests share: a client of Cindral's test control socket, the pairing link
// read back from a picture of its QR code, and the check that captured logs hold none of a run's
// secrets.
#include <QByteArray>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>

namespace e2e {

using Json = nlohmann::json;

QString cindralUnderTest();
QString runHelper();
QByteArray readAll(const QString& path);
void writeFile(const QString& path, const QByteArray& content);

class CindralControl {
public:
    // Connects to the socket, waiting up to `timeout` for it to listen, and no longer than
    // `program` (the one that opens it, when given) runs.
    bool connect(const QString& path, std::chrono::milliseconds timeout, const QProcess* program = nullptr);
    // Sends one command and waits (up to `timeout`) for its answer. Without an answer the link is
    // dropped, so that a late answer is never read as a later command's.
    Json send(const Json& command, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    Json state() { return send({{"command", "state"}}); }
    bool grab(const QString& path) { return send({{"command", "grab"}, {"path", path.toStdString()}})["ok"] == true; }
    // Waits until the state satisfies `done`.
    bool waitForState(const std::function<bool(const Json&)>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30));

private:
    QLocalSocket socket_;
};

// The link in the QR code of a picture (zbarimg), empty when none can be read.
QString readQrLink(const QString& picture);
// The secret values of a pairing link: its nonce, session key and pairing token.
QStringList linkSecrets(const QString& link);
// The forms a binary secret can take in text: Base64, hex in both cases.
QStringList binaryForms(const QByteArray& bytes);

// Every line of `logs` (name -> text) that holds one of `secrets`, as "<log>: <secret's name>".
QStringList leaks(const std::map<QString, QByteArray>& logs, const std::map<QString, QStringList>& secrets);

}  // namespace e2e
