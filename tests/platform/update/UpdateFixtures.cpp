/*
 * Builds the files on disk and the feed documents that the updater tests serve, and records how
 * the updater talks to its user. writeBundle lays out a bundle folder from a BundleSpec and uses
 * infoPlist for its property list. signedArchive packs such a folder into a tar.gz, reads the
 * bytes back and signs exactly those bytes. appcastXml turns FeedItems into the feed a test seeds
 * on the backend. RecordingDriver sends every interface call through record, which stores a Row
 * and then runs onRow. Questions are then answered from the scripted fields, or the reply is
 * parked for the test to call later.
 */
#include "tests/platform/update/UpdateFixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/archive/Archive.h"

namespace updatetest {

using namespace platform::update;

namespace {

// Missing parent folders are created first, so callers can pass deep bundle paths directly. If the
// file can't be opened the function returns without writing or reporting anything. Truncate makes
// a rewrite replace the old content rather than overlay it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    file.write(bytes);
}

// Keys and values put into both XML documents pass through here, so &, <, > and quotes in them
// can't break the markup. The signature attribute in appcastXml is the only inserted text that
// skips it.
QString escaped(const QString& text) { return text.toHtmlEscaped(); }

}  // namespace

// Writes one key/string pair per field in a fixed order, then the extraInfo pairs in list order.
// The executable key reuses spec.name, which matches the Contents/MacOS/<name> file that
// writeBundle creates. A key repeated in extraInfo is written twice; it does not replace the
// earlier entry.
QByteArray infoPlist(const BundleSpec& spec) {
    QString entries;
    // Appends to entries by reference. For example, add("CFBundleVersion", "2") adds an indented
    // <key>CFBundleVersion</key> line and then a <string>2</string> line.
    auto add = [&](const QString& key, const QString& value) {
        entries += QStringLiteral("  <key>%1</key>\n  <string>%2</string>\n").arg(key, escaped(value));
    };
    add(QStringLiteral("CFBundleIdentifier"), spec.identifier);
    add(QStringLiteral("CFBundleName"), spec.name);
    add(QStringLiteral("CFBundleExecutable"), spec.name);
    add(QStringLiteral("CFBundleShortVersionString"), spec.shortVersion);
    add(QStringLiteral("CFBundleVersion"), spec.version);
    for (const auto& [key, value] : spec.extraInfo) add(key, value);
    // The whole entry block fills %1 in one step, and the result is encoded as UTF-8 to match the
    // XML declaration.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n%1</dict>\n</plist>\n")
        .arg(entries)
        .toUtf8();
}

// Keeps BundleSpec's default versions and marker and changes only name, identifier and one
// program. writeBundle therefore writes the nested app's executable as a shell script inside the
// outer bundle.
BundleSpec agentSpec() {
    BundleSpec agent;
    agent.name = QStringLiteral("Korvi Agent");
    agent.identifier = QStringLiteral("com.dravik.KvAgent");
    agent.programs = {QStringLiteral("Contents/MacOS/Korvi Browser Host.app/Contents/MacOS/Korvi Browser Host")};
    return agent;
}

// Writes the plist, the marker, the main executable, the extra programs and then the links; links
// come last so they can point at files already written. Nothing is removed first, so writing over
// an existing bundle leaves older files in place. Results of mkpath, chmod and symlink are not
// checked.
QString writeBundle(const QString& parent, const BundleSpec& spec) {
    const QString bundle = QDir(parent).filePath(spec.name + QStringLiteral(".app"));
    writeFile(bundle + QStringLiteral("/Contents/Info.plist"), infoPlist(spec));
    writeFile(bundle + QStringLiteral("/Contents/Resources/marker.txt"), spec.marker);
    // With withExecutable false the bundle gets no Contents/MacOS/<name> at all, although
    // Info.plist still names it.
    if (spec.withExecutable) {
        const QString executable = bundle + QStringLiteral("/Contents/MacOS/") + spec.name;
        writeFile(executable, spec.executableText);
        ::chmod(QFile::encodeName(executable).constData(), 0755);
    }
    // Each extra program is the same two-line shell script that exits 0, made executable with
    // 0755. Its path is taken relative to the bundle folder, and writeFile creates the folders it
    // needs.
    for (const QString& program : spec.programs) {
        writeFile(bundle + QLatin1Char('/') + program, "#!/bin/sh\nexit 0\n");
        ::chmod(QFile::encodeName(bundle + QLatin1Char('/') + program).constData(), 0755);
    }
    // Targets are written as given, with no resolving or checking, so a link may point outside the
    // bundle. mkpath is needed because symlink, unlike writeFile, does not create parent folders.
    // If something already exists at the link path, symlink fails without notice.
    for (const auto& [path, target] : spec.links) {
        const QString link = bundle + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(link).absolutePath());
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData());
    }
    return bundle;
}

// A missing file and an empty file both give an empty array, so callers can't tell them apart.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The archive is built inside a QTemporaryDir that is deleted on return, so its bytes are read
// back before the function ends. If the archive can't be created, bytes and signature are both
// empty. If only signing fails, the bytes are kept and the signature stays empty.
SignedArchive signedArchive(const QString& bundlePath, const platform::crypto::Ed25519PrivateKey& key) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("update.tar.gz"));
    if (!platform::archive::createTarGz(bundlePath, path)) return {};
    SignedArchive archive;
    archive.bytes = readFile(path);
    const auto signature = platform::crypto::ed25519Sign(key, archive.bytes);
    if (signature) archive.signature = signature->toBase64();
    return archive;
}

// Writes one item per FeedItem in list order, each ending in a self-closed enclosure. shortVersion
// always fills the title, but the shortVersionString element appears only when it is set. Empty
// release notes drop the link, and an empty signature drops edSignature. The signature goes in as
// Latin-1 without escaping.
QByteArray appcastXml(const QList<FeedItem>& items) {
    QString xml = QStringLiteral(
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<rss version=\"2.0\" xmlns:sparkle=\"%1\">\n<channel>\n<title>Cindral</title>\n")
                      .arg(QString::fromLatin1(appcastNamespace));
    for (const FeedItem& item : items) {
        xml += QStringLiteral("<item>\n<title>Version %1</title>\n").arg(escaped(item.shortVersion));
        xml += QStringLiteral("<sparkle:version>%1</sparkle:version>\n").arg(escaped(item.version));
        if (!item.shortVersion.isEmpty())
            xml += QStringLiteral("<sparkle:shortVersionString>%1</sparkle:shortVersionString>\n")
                       .arg(escaped(item.shortVersion));
        if (!item.releaseNotes.isEmpty())
            xml += QStringLiteral("<sparkle:releaseNotesLink>%1</sparkle:releaseNotesLink>\n")
                       .arg(escaped(item.releaseNotes));
        xml += QStringLiteral("<enclosure url=\"%1\" type=\"application/octet-stream\"").arg(escaped(item.url));
        // Zero still counts as a length, so length 0 writes length="0". Only negative values, such
        // as the default -1, leave the attribute out.
        if (item.length >= 0) xml += QStringLiteral(" length=\"%1\"").arg(item.length);
        if (!item.signature.isEmpty())
            xml += QStringLiteral(" sparkle:edSignature=\"%1\"").arg(QString::fromLatin1(item.signature));
        xml += QStringLiteral("/>\n</item>\n");
    }
    xml += QStringLiteral("</channel>\n</rss>\n");
    return xml.toUtf8();
}

// Counts every stored occurrence, so repeated progress rows each count separately.
int RecordingDriver::count(Row row) const { return int(std::count(rows.begin(), rows.end(), row)); }

// The row is pushed before onRow runs, so a hook that calls count already includes the current
// call. Because each override records before it replies, the hook runs before the driver answers.
void RecordingDriver::record(Row row) {
    rows.push_back(row);
    if (onRow) onRow(row);
}

// Answers at once, inside the call, with the scripted permission value.
void RecordingDriver::askPermissionToCheckAutomatically(std::function<void(UpdatePermission)> reply) {
    record(Row::permission);
    reply(permission);
}

// The callback is stored before the row is recorded, so an onRow hook reacting to checkStarted can
// already call cancelCheck. A later check overwrites it.
void RecordingDriver::showCheckStarted(std::function<void()> cancel) {
    cancelCheck = cancel;
    record(Row::checkStarted);
}

// The item is stored before the row so onRow can inspect it. With holdFoundAnswer set, the reply
// waits in pendingFound and the question stays open until a test calls it. Otherwise it is
// answered at once with answerFound.
void RecordingDriver::showUpdateFound(const AppcastItem& item, const UpdateState&,
                                      std::function<void(UpdateChoice)> reply) {
    foundItem = item;
    record(Row::updateFound);
    if (holdFoundAnswer)
        pendingFound = reply;
    else
        reply(answerFound);
}

void RecordingDriver::releaseNotesDownloaded(const QByteArray& notes) {
    releaseNotes = notes;
    record(Row::releaseNotes);
}

// Release-note failures go into the same errors list as updater failures, so tests that count
// errors see both kinds.
void RecordingDriver::releaseNotesFailedToDownload(const UpdateError& error) {
    errors.push_back(error);
    record(Row::releaseNotesFailed);
}

// Acknowledges at once, so the no-update message never waits on a user; the error itself is not
// kept.
void RecordingDriver::showNoUpdateFound(const UpdateError&, std::function<void()> acknowledge) {
    record(Row::noUpdate);
    acknowledge();
}

// The error is stored and acknowledged at once, after the row is recorded and onRow has run.
void RecordingDriver::showUpdaterFailed(const UpdateError& error, std::function<void()> acknowledge) {
    errors.push_back(error);
    record(Row::failed);
    acknowledge();
}

// Like cancelCheck, this is stored before recording, so an onRow hook on downloadStarted can
// already use it.
void RecordingDriver::showDownloadStarted(std::function<void()> cancel) {
    cancelDownload = cancel;
    record(Row::downloadStarted);
}

// Overwrites the value, so only the last announced length is kept.
void RecordingDriver::downloadExpectedLength(quint64 bytes) {
    expectedBytes = bytes;
    record(Row::expectedLength);
}

// Adds up chunk sizes, so after a complete download this equals the archive size. For example,
// chunks of 4000 and 1234 bytes give 5234.
void RecordingDriver::downloadReceivedData(quint64 bytes) {
    receivedBytes += bytes;
    record(Row::dataReceived);
}

void RecordingDriver::extractionStarted() { record(Row::extractionStarted); }

// Fractions are kept in call order; tests read the last one to see that extraction reached 1.0.
void RecordingDriver::extractionProgress(double fraction) {
    extraction.push_back(fraction);
    record(Row::extractionProgress);
}

// Same scheme as showUpdateFound: with holdReadyAnswer set the reply waits in pendingReady,
// otherwise answerReady is given at once.
void RecordingDriver::showReadyToInstall(std::function<void(UpdateChoice)> reply) {
    record(Row::readyToInstall);
    if (holdReadyAnswer)
        pendingReady = reply;
    else
        reply(answerReady);
}

// The flag and the callback are ignored, so the updater gets no response to this call or the next
// one.
void RecordingDriver::showInstalling(bool, std::function<void()>) { record(Row::installing); }

void RecordingDriver::showInstalledAndRelaunched(bool, std::function<void()>) { record(Row::installed); }

void RecordingDriver::bringToFront() { record(Row::bringToFront); }

void RecordingDriver::updateCycleEnded() { record(Row::cycleEnded); }

}  // namespace updatetest
