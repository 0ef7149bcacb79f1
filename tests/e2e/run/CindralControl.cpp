/*
 * Provides the helpers shared by the whole-family tests: paths to the binaries under test,
 * whole-file reads and writes, a client that speaks one JSON object per line over a local socket,
 * the pairing link decoded from a QR picture, and a scan of captured logs for secret values.
 * CindralControl keeps one socket; connect must succeed before send, state, grab or waitForState
 * can get a real answer.
 */
#include "tests/e2e/run/CindralControl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "platform/crypto/Base64.h"
#include "tests/support/TestSupport.h"

namespace e2e {

QString cindralUnderTest() {
    return testsupport::binaryPath(QStringLiteral("main-app/under-test/Cindral.app/Contents/MacOS/Cindral"));
}

QString runHelper() { return testsupport::binaryPath(QStringLiteral("tools/run-helper/run-helper")); }

QByteArray readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& content) {
    // Parent directories are made first, so a file can be written into a folder that does not
    // exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(content);
}

bool CindralControl::connect(const QString& path, std::chrono::milliseconds timeout, const QProcess* program) {
    return testsupport::waitUntil(
               [&] {
                   if (socket_.state() == QLocalSocket::ConnectedState) return true;
                   // An exited program ends the wait early; the state check after waitUntil then
                   // makes connect return false.
                   if (program && program->state() == QProcess::NotRunning) return true;
                   // Aborting clears the failed attempt so that connectToServer starts over.
                   socket_.abort();
                   socket_.connectToServer(path);
                   return socket_.waitForConnected(100);
               },
               timeout) &&
           socket_.state() == QLocalSocket::ConnectedState;
}

Json CindralControl::send(const Json& command, std::chrono::milliseconds timeout) {
    if (socket_.state() != QLocalSocket::ConnectedState) return Json{{"ok", false}, {"error", "not connected"}};
    socket_.write(QByteArray::fromStdString(command.dump()) + '\n');
    socket_.flush();
    // The second canReadLine check tells a dropped connection apart from an answer.
    if (!testsupport::waitUntil(
            [&] { return socket_.canReadLine() || socket_.state() != QLocalSocket::ConnectedState; }, timeout) ||
        !socket_.canReadLine()) {
        socket_.abort();
        return Json{{"ok", false}, {"error", "no answer"}};
    }
    const QByteArray line = socket_.readLine();
    // Exceptions are turned off, so a malformed line gives a discarded value instead of throwing;
    // waitForState's is_object check rejects it.
    return Json::parse(line.begin(), line.end(), nullptr, false);
}

bool CindralControl::waitForState(const std::function<bool(const Json&)>& done, std::chrono::milliseconds timeout) {
    return testsupport::waitUntil(
        [&] {
            const Json state = this->state();
            // A failed send answers with ok set to false, so polling just goes on.
            return state.is_object() && state["ok"] == true && done(state);
        },
        timeout);
}

QString readQrLink(const QString& picture) {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), picture});
    // On timeout the process is killed, so a hung zbarimg does not outlive the call.
    if (!zbar.waitForFinished(testsupport::scaledMs(20000))) {
        zbar.kill();
        zbar.waitForFinished(testsupport::scaledMs(2000));
        return {};
    }
    for (const QByteArray& line : zbar.readAllStandardOutput().split('\n'))
        if (line.startsWith("korvi://")) return QString::fromUtf8(line.trimmed());
    return {};
}

QStringList linkSecrets(const QString& link) {
    QStringList secrets;
    const auto mark = link.indexOf(QLatin1Char('?'));
    if (mark < 0) return secrets;
    // Base64 values stand as they are in the link, '+' and '/' included: split by hand.
    for (const QString& pair : link.mid(mark + 1).split(QLatin1Char('&'))) {
        const auto equals = pair.indexOf(QLatin1Char('='));
        // Skips pairs that have no '=' or an empty name.
        if (equals <= 0) continue;
        const QString name = pair.left(equals);
        if (name == QLatin1String("nonce") || name == QLatin1String("sessionKey") ||
            name == QLatin1String("pairingToken"))
            secrets.append(pair.mid(equals + 1));
    }
    return secrets;
}

QStringList binaryForms(const QByteArray& bytes) {
    // For example, the bytes AB CD give "q80=", "abcd" and "ABCD".
    return {QString::fromLatin1(platform::crypto::base64Encode(bytes)), QString::fromLatin1(bytes.toHex()),
            QString::fromLatin1(bytes.toHex()).toUpper()};
}

QStringList leaks(const std::map<QString, QByteArray>& logs, const std::map<QString, QStringList>& secrets) {
    QStringList found;
    for (const auto& [log, text] : logs)
        for (const QByteArray& line : text.split('\n'))
            for (const auto& [name, values] : secrets)
                for (const QString& value : values)
                    if (!value.isEmpty() && line.contains(value.toUtf8()))
                        found.append(log + QStringLiteral(": ") + name);
    // Leaves one entry per log and secret name, however many lines match.
    found.removeDuplicates();
    return found;
}

}  // namespace e2e
