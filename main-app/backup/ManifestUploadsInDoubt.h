#pragma once
// The manifest uploads whose outcome this Mac does not know. An upload that timed out, lost its
// connection or met a server error may still be applied by Drive later, in any order with newer
// ones: until it can no longer land, the archives it names must stay in Drive, or the manifest
// there could name an archive that is gone. Each upload is recorded before it is sent and dropped
// once Drive answered that it was applied; one that failed may land until `landingBound()` after
// the failure (one never answered, until that bound after it was sent). An upload that Drive
// applied drops too every upload that could no longer land by the time it was sent: nothing of
// those can be applied after it.
//
// The record lives in the Drive keychain item (account "manifestUploads"), so that it outlasts
// the process: a start after a crash or a quit still keeps what an upload in doubt names.

#include <QDateTime>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

namespace cindral {

class ManifestUploadsInDoubt {
public:
    ManifestUploadsInDoubt() = delete;

    // How long after a failed upload Drive may still apply it: one hour. Tests shorten it.
    static std::chrono::milliseconds landingBound();
    static void setLandingBound(std::chrono::milliseconds bound);

    struct Upload {
        QString id;
        QSet<QString> names;     // the Drive ids of the archives the uploaded manifest names
        QDateTime inDoubtSince;  // when it was sent, or failed
        QDateTime landsUntil() const;
    };
    // The uploads recorded, as stored.
    static std::vector<Upload> uploads();

    // Records an upload of a manifest naming `names` about to be sent; its id.
    static QString sending(const QSet<QString>& names);
    // The upload `id` failed: Drive may apply it until the bound from now.
    static void failed(const QString& id);
    // Drive applied the upload `id`, sent at `sentAt`: it goes, and so does every upload that
    // could no longer land by then.
    static void applied(const QString& id, const QDateTime& sentAt);
    // The archives that a manifest whose upload is in doubt names.
    static QSet<QString> namedInDoubt();
    // When a backup run is due, though nothing changed, to put the newest manifest up once no
    // upload in doubt can land after it: the earliest time one stops being able to land, or, when
    // that has passed, the bound from now. None when no upload is in doubt.
    static std::optional<QDateTime> nextRunDue();
};

}  // namespace cindral
