#pragma once
// Puts a new safe in the place of the current user's safe folder while keeping the old one whole
// beside it, until the caller either keeps the new one (the old folder is deleted) or gives it up
// (the new folder is deleted and the old one put back as it was).

#include <QString>
#include <optional>

namespace cindral {

class SafeFolderSwap {
public:
    // Moves the current user's safe folder aside ("<userId>.replaced-<time>" beside it) and makes
    // an empty folder in its place. None, with the reason, when there is no user folder or a move
    // fails (the folder is then as it was).
    static std::optional<SafeFolderSwap> begin(QString* error = nullptr);

    const QString& folder() const { return folder_; }
    const QString& aside() const { return aside_; }

    // Deletes what the new folder holds and puts the old folder back; false when it could not.
    bool rollback();
    // Deletes the old folder; false when some of it could not be removed.
    bool commit();

private:
    SafeFolderSwap(QString folder, QString aside) : folder_(std::move(folder)), aside_(std::move(aside)) {}
    QString folder_;
    QString aside_;
};

}  // namespace cindral
