#pragma once
// What a delete confirmation is about: one item, several selected items, or nothing; with the
// confirmation's title and sentence, and the approval the phone is asked for.

#include <QString>
#include <optional>
#include <vector>

#include "main-app/phone/CindralMessageType.h"
#include "main-app/safe/Folder.h"
#include "main-app/safe/SecureFolderItem.h"

namespace cindral {

// One piece of a styled sentence.
struct TextRun {
    QString text;
    bool bold = false;
    bool operator==(const TextRun&) const = default;
};

class DeletionState {
public:
    enum class Case { single, multiple, none };

    static DeletionState none() { return DeletionState(); }
    // One item; when both are given the folder is the one named.
    static DeletionState single(FolderPtr folder, SecureFolderItemPtr file);
    static DeletionState multiple(std::optional<FolderList> folders, std::optional<SecureFolderItemList> files);

    Case kind() const { return case_; }
    bool isPending() const { return case_ != Case::none; }
    const FolderPtr& folder() const { return folder_; }
    const SecureFolderItemPtr& file() const { return file_; }
    const std::optional<FolderList>& folders() const { return folders_; }
    const std::optional<SecureFolderItemList>& files() const { return files_; }
    // Folders plus files (an absent list counts as empty); 1 or 0 for a single value.
    qint64 itemCount() const;

    // The localised "deletionState.deleteItems" for several items, "deletionState.deleteItem"
    // otherwise.
    QString title() const;
    // The single item's name (the folder's, else the file's, else empty), cut to its first 24
    // characters followed by "..." when it has 24 or more.
    QString itemNames() const;
    // part1, a line break (several items) or a space, part2; then in bold the item count or the
    // item's name followed by "? "; then a line break and the undone text.
    std::vector<TextRun> confirmationText() const;
    // The same sentence as styled text for a text view: names escaped, bold runs in <b>, line
    // breaks as <br/>.
    QString confirmationHtml() const;

    // What the phone is asked to approve: deleteFolder for a single folder, deleteFile for a
    // single file, deleteItems for several; none when nothing is pending.
    std::optional<CindralMessageType> approvalKind() const;

    // Same case, and the same items by id (absent lists equal only absent lists).
    bool operator==(const DeletionState& other) const;

private:
    Case case_ = Case::none;
    FolderPtr folder_;
    SecureFolderItemPtr file_;
    std::optional<FolderList> folders_;
    std::optional<SecureFolderItemList> files_;
};

}  // namespace cindral
