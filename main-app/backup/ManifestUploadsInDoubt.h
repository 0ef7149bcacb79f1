#pragma once
// The manifest uploads whose outcome this Mac does not know. An upload that timed out, lost its
// connection or met a server error may still be applied by Drive later, in any order with newer
// ones: until it can no longer land, the archives it names must stay in Drive, or the manifest
// there could name an archive that is gone. An upload that failed may land until `landingBound()`
// after the failure; one never answered (the process ended first), until that bound after it was
// sent. Once that time has passed it can no longer land, whatever became of the uploads after it.
//
// The record keeps, for each archive that an upload in doubt names, the latest moment from which
// such an upload may still land for the bound: each archive once, however many uploads named it,
// so it is as large as what the safe names, never as large as the number of uploads that failed.
// What can no longer land goes whenever the record is touched. An upload under way is counted in
// doubt from when it was sent until Drive answers.
//
// The record is a file in the documents folder ("manifest-uploads-in-doubt.json"), so that it
// outlasts the process: a start after a crash or a quit still keeps what an upload in doubt names.
// Every change is written on a thread of its own, one write after another; `stored()` tells when
// what the record holds now is on disk. An earlier version kept it in the Drive keychain item
// (account "manifestUploads"): that record is taken over at the first look and removed.
//
// Everything but the writes happens on the caller's thread (the main thread), under one lock.

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace cindral {

class ManifestUploadsInDoubt {
public:
    ManifestUploadsInDoubt() = delete;

    // How long after a failed upload Drive may still apply it: one hour. Tests shorten it.
    static std::chrono::milliseconds landingBound();
    static void setLandingBound(std::chrono::milliseconds bound);
    // What time it is for the record: the system's clock unless a test set another (empty: the
    // system's again).
    static void setClock(std::function<QDateTime()> clock);

    // The name of the record's file in the documents folder.
    static constexpr const char* fileName = "manifest-uploads-in-doubt.json";
    // Where the record is kept; none without a documents folder (then it lives in memory alone).
    static std::optional<QString> recordPath();

    // An upload under way: what its manifest names and when it was sent.
    struct Upload {
        quint64 id = 0;
        QSet<QString> names;
        QDateTime sentAt;
    };
    // Records an upload of a manifest naming `names` about to be sent. Await `stored()` before
    // sending it, so that a crash during the upload still finds it.
    static Upload sending(const QSet<QString>& names);
    // The upload failed: Drive may apply it until the bound from now.
    static void failed(const Upload& upload);
    // Drive applied the upload: it is no longer in doubt.
    static void applied(const Upload& upload);
    // The archives that a manifest whose upload is in doubt names: added to `names`, or on their own.
    static void addNamedInDoubt(QSet<QString>& names);
    static QSet<QString> namedInDoubt();
    // Each archive in doubt, with the moment from which an upload naming it may land for the bound.
    static QHash<QString, QDateTime> inDoubtSince();
    // When a backup run is due, though nothing changed, to put the newest manifest up once no
    // upload in doubt can land after it: the earliest time one stops being able to land, or, when
    // that has passed (an upload still under way), the bound from now. None when nothing is in doubt.
    static std::optional<QDateTime> nextRunDue();

    // Resolves once every change made to the record so far is on disk (or failed to be written,
    // which is logged).
    static QFuture<void> stored();
};

}  // namespace cindral
