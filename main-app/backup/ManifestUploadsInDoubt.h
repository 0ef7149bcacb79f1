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
// What matters to an upload Drive applied is what could land after it was sent, not what can land
// once its answer came: an older upload that could still land then may have been applied after it,
// and the manifest in Drive may be that one. So while an upload is under way, what could land after
// it went stays in the record, though it can no longer land now, and `applied` gives it back with
// what is in doubt now. And the record keeps the latest moment until which an upload in doubt may
// land: until an upload sent at or after it is applied, the manifest in Drive may be an older one
// than the newest that went up, and a run is due (`nextRunDue`), though nothing may be in doubt.
//
// The record is a file in the documents folder ("manifest-uploads-in-doubt.json"), so that it
// outlasts the process: a start after a crash or a quit still keeps what an upload in doubt names.
// Every change is written on a thread of its own, one write after another, each into a new file
// beside it that then replaces the path itself (never what a link there leads to); `stored()` tells
// when what the record holds now is on disk. The file is read only when a small regular file is
// at its path, never through a link and never waiting on what is there; anything else counts as an
// unreadable record (an empty one, logged), and a moment the file holds that is later than now
// counts as now. An earlier version kept it in the Drive keychain item (account "manifestUploads"):
// that record is taken over at the first look and removed.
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
    // The most the file may hold, and how deeply its JSON may nest (the record itself takes four
    // levels). An archive takes about 36 bytes, so 8 MiB holds some 230,000 archives: far more than
    // a large safe names, yet read at the first look in well under a second.
    static constexpr qint64 maxFileBytes = 8 * 1024 * 1024;
    static constexpr int maxFileDepth = 16;
    // Where the record is kept; none without a documents folder (then it lives in memory alone).
    static std::optional<QString> recordPath();

    // An upload under way: what its manifest names and when it was sent.
    struct Upload {
        quint64 id = 0;
        QSet<QString> names;
        QDateTime sentAt;
    };
    // Records an upload of a manifest naming `names` about to be sent; what is in doubt as it goes
    // stays until Drive answered it. Await `stored()` before sending it, so that a crash during the
    // upload still finds it.
    static Upload sending(const QSet<QString>& names);
    // The upload failed: Drive may apply it until the bound from now.
    static void failed(const Upload& upload);
    // Drive applied the upload: it is no longer in doubt. What a manifest Drive may still apply over
    // it names is added to `names`: every archive in doubt when it was sent (though it may no
    // longer be in doubt now), and every one in doubt now. An upload sent at or after the latest
    // moment until which one in doubt may land leaves no run due.
    static void applied(const Upload& upload, QSet<QString>& names);
    // The archives that a manifest whose upload is in doubt names: added to `names`, or on their own.
    static void addNamedInDoubt(QSet<QString>& names);
    static QSet<QString> namedInDoubt();
    // Each archive in doubt, with the moment from which an upload naming it may land for the bound.
    static QHash<QString, QDateTime> inDoubtSince();
    // When a backup run is due, though nothing changed, to put the newest manifest up once no
    // upload in doubt can land after it: the earliest time one stops being able to land, or, when
    // nothing is in doubt any more, the latest; when that has passed (an upload still under way, or
    // none sent since has been applied), the bound from now, so that a run that fails before its
    // manifest goes is tried again only after a pause. None once an upload sent after every upload
    // in doubt could land has been applied.
    static std::optional<QDateTime> nextRunDue();

    // Resolves once every change made to the record so far is on disk (or failed to be written,
    // which is logged).
    static QFuture<void> stored();
    // Called on the writer's thread before each write (empty: nothing). Tests hold a write back with it.
    static void setWriteHook(std::function<void()> hook);
};

}  // namespace cindral
