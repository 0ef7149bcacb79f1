#pragma once
// Puts a new safe in the place of the current user's safe folder while keeping the old one whole
// beside it, until the caller either keeps the new one (the old folder is deleted) or gives it up
// (the new folder is deleted and the old one put back as it was).
//
// Every step is written down first in a journal beside the safe folder ("<userId>.replace-journal"),
// so that a process that dies anywhere in between leaves enough to put things right at the next
// start (recover), before anything else reads the safe:
// - "restoring" (the new safe is being filled) and "rollingBack": the old safe is put back;
// - "finishing" (the new safe was kept): the old one is deleted;
// - "takingOver" (the new safe is complete and the account's device entry was being taken over,
//   with no answer yet): the new safe stays in place and the old one beside it, until the account's
//   device list tells whether the take-over happened (settle).

#include <QString>
#include <optional>

namespace cindral {

class SafeFolderSwap {
public:
    // Moves the current user's safe folder aside ("<userId>.replaced-<time>" beside it) and makes
    // an empty folder in its place. None, with the reason, when there is no user folder, the
    // journal cannot be written or a move fails (the folder is then as it was).
    static std::optional<SafeFolderSwap> begin(QString* error = nullptr);

    const QString& folder() const { return folder_; }
    const QString& aside() const { return aside_; }

    // The new safe is complete and the device entry is about to be taken over; false when the
    // journal could not say so (the swap then counts as still restoring).
    bool markTakingOver();
    // Deletes what the new folder holds and puts the old folder back; false when it could not.
    bool rollback();
    // Deletes the old folder; false when some of it could not be removed (the next start goes on).
    bool commit();

    // At start: every replacement that a process left unfinished under `documentsDirectory` is
    // rolled back or finished, except those that wait for the device list (see settle). Returns
    // how many were put right.
    static int recover(const QString& documentsDirectory);
    // The account's device list was read: `listed` says whether this Mac is one of its devices,
    // that is whether a take-over whose answer never came went through. Keeps the new safe (and
    // deletes the old one) when it did, puts the old safe back when it did not. Any other
    // unfinished replacement of the current user is put right as at start.
    static void settle(bool listed);
    // Whether a replacement of the current user's safe is unfinished (its journal is there).
    static bool pending();

    // The journal of a safe folder.
    static QString journalPath(const QString& folder);

private:
    SafeFolderSwap(QString folder, QString aside) : folder_(std::move(folder)), aside_(std::move(aside)) {}
    QString folder_;
    QString aside_;
};

}  // namespace cindral
