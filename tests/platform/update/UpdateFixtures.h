#pragma once
// Shared by the updater's test suites: small bundle folders on disk, signed archives of them, feed
// documents, and a driver that records what the updater asks and answers as a script says.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/crypto/Ed25519.h"
#include "platform/update/UserDriver.h"

namespace updatetest {

struct BundleSpec {
    QString name = QStringLiteral("Cindral");
    QString identifier = QStringLiteral("com.dravik.Cindral");
    QString version = QStringLiteral("1");         // CFBundleVersion
    QString shortVersion = QStringLiteral("1.0");  // CFBundleShortVersionString
    QByteArray marker = "old";                     // Contents/Resources/marker.txt
    bool withExecutable = true;
    QByteArray executableText = "#!/bin/sh\nexit 0\n";  // what Contents/MacOS/<name> holds
    QList<QPair<QString, QString>> extraInfo;           // further Info.plist strings
    QList<QPair<QString, QString>> links;               // symbolic links: path inside the bundle, target
    QStringList programs;                               // further programs: paths inside the bundle
};

// Korvi Agent's bundle as the family's recovery knows it: with its browser host inside.
BundleSpec agentSpec();

// Writes <parent>/<name>.app with Contents/Info.plist, an executable Contents/MacOS/<name>, a
// marker file, and the further programs and links `spec` names; returns the bundle's path.
QString writeBundle(const QString& parent, const BundleSpec& spec);

// The Info.plist document of such a bundle.
QByteArray infoPlist(const BundleSpec& spec);

// A tar.gz of the bundle folder at `bundlePath`, and its Ed25519 signature in Base64.
struct SignedArchive {
    QByteArray bytes;
    QByteArray signature;
};
SignedArchive signedArchive(const QString& bundlePath, const platform::crypto::Ed25519PrivateKey& key);

struct FeedItem {
    QString version;
    QString shortVersion;
    QString url;
    qint64 length = -1;    // -1: no length attribute
    QByteArray signature;  // empty: no signature attribute
    QString releaseNotes;  // empty: no link
};
QByteArray appcastXml(const QList<FeedItem>& items);

QByteArray readFile(const QString& path);

// Every row the updater can call, in the order of the driver's interface.
enum class Row {
    permission = 1,
    checkStarted,
    updateFound,
    releaseNotes,
    releaseNotesFailed,
    noUpdate,
    failed,
    downloadStarted,
    expectedLength,
    dataReceived,
    extractionStarted,
    extractionProgress,
    readyToInstall,
    installing,
    installed,
    bringToFront,
    cycleEnded
};

// Records each call and answers from its script (install by default).
class RecordingDriver : public platform::update::UserDriver {
public:
    std::vector<Row> rows;
    std::vector<platform::update::UpdateError> errors;  // of rows 5 and 7
    std::optional<platform::update::AppcastItem> foundItem;
    quint64 expectedBytes = 0;
    quint64 receivedBytes = 0;
    std::vector<double> extraction;
    QByteArray releaseNotes;
    platform::update::UpdateChoice answerFound = platform::update::UpdateChoice::install;
    platform::update::UpdateChoice answerReady = platform::update::UpdateChoice::install;
    platform::update::UpdatePermission permission{true, true};
    // When set, the update-found question is left open: its reply waits in pendingFound.
    bool holdFoundAnswer = false;
    std::function<void(platform::update::UpdateChoice)> pendingFound;
    // The same for "Ready to Install".
    bool holdReadyAnswer = false;
    std::function<void(platform::update::UpdateChoice)> pendingReady;
    std::function<void()> cancelCheck;  // the last cancellation handed over
    std::function<void()> cancelDownload;
    // Runs when a row is called, before the driver answers.
    std::function<void(Row)> onRow;

    int count(Row row) const;
    bool saw(Row row) const { return count(row) > 0; }

    void askPermissionToCheckAutomatically(std::function<void(platform::update::UpdatePermission)> reply) override;
    void showCheckStarted(std::function<void()> cancel) override;
    void showUpdateFound(const platform::update::AppcastItem& item, const platform::update::UpdateState& state,
                         std::function<void(platform::update::UpdateChoice)> reply) override;
    void releaseNotesDownloaded(const QByteArray& notes) override;
    void releaseNotesFailedToDownload(const platform::update::UpdateError& error) override;
    void showNoUpdateFound(const platform::update::UpdateError& error, std::function<void()> acknowledge) override;
    void showUpdaterFailed(const platform::update::UpdateError& error, std::function<void()> acknowledge) override;
    void showDownloadStarted(std::function<void()> cancel) override;
    void downloadExpectedLength(quint64 bytes) override;
    void downloadReceivedData(quint64 bytes) override;
    void extractionStarted() override;
    void extractionProgress(double fraction) override;
    void showReadyToInstall(std::function<void(platform::update::UpdateChoice)> reply) override;
    void showInstalling(bool applicationTerminated, std::function<void()> retryTerminating) override;
    void showInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledge) override;
    void bringToFront() override;
    void updateCycleEnded() override;

private:
    void record(Row row);
};

}  // namespace updatetest
