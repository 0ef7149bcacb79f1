/*
 * Builds a deletion's description as one of three cases: one item, lists of items, or nothing. The
 * title, the sentence runs, the HTML and the approval kind are all derived from that case on
 * demand. Equality compares items by id, so states built from separate lookups still match.
 */
#include "main-app/browser/DeletionState.h"

#include "main-app/browser/BrowserTexts.h"
#include "main-app/browser/ItemNames.h"

namespace cindral {

namespace {
// The name cut length in characters. It applies to names of 24 characters or more.
constexpr int shownNameLength = 24;

template <class Ptr>
bool sameById(const Ptr& a, const Ptr& b) {
    // Two nulls are equal; one null and one item are not.
    if (!a || !b) return !a && !b;
    return a->id() == b->id();
}

template <class List>
bool sameLists(const std::optional<List>& a, const std::optional<List>& b) {
    // Order counts: the same items in another order are not equal.
    if (!a || !b) return !a && !b;
    if (a->size() != b->size()) return false;
    for (std::size_t i = 0; i < a->size(); ++i)
        if (!sameById((*a)[i], (*b)[i])) return false;
    return true;
}
}  // namespace

DeletionState DeletionState::single(FolderPtr folder, SecureFolderItemPtr file) {
    DeletionState state;
    state.case_ = Case::single;
    state.folder_ = std::move(folder);
    state.file_ = std::move(file);
    return state;
}

DeletionState DeletionState::multiple(std::optional<FolderList> folders, std::optional<SecureFolderItemList> files) {
    DeletionState state;
    state.case_ = Case::multiple;
    state.folders_ = std::move(folders);
    state.files_ = std::move(files);
    return state;
}

qint64 DeletionState::itemCount() const {
    switch (case_) {
        case Case::single:
            // A single state with neither a folder nor a file counts 0.
            return (folder_ || file_) ? 1 : 0;
        case Case::multiple:
            // For example, 2 folders and an absent file list give 2.
            return qint64(folders_ ? folders_->size() : 0) + qint64(files_ ? files_->size() : 0);
        case Case::none:
            return 0;
    }
    return 0;
}

QString DeletionState::title() const {
    return browserText(case_ == Case::multiple ? QStringLiteral("deletionState.deleteItems")
                                               : QStringLiteral("deletionState.deleteItem"));
}

QString DeletionState::itemNames() const {
    QString name;
    if (folder_)
        name = folder_->name();
    else if (file_)
        name = file_->name();
    // For example, a 30-character name becomes its first 24 characters plus "...", 27 in all.
    if (characterCount(name) < shownNameLength) return name;
    return firstCharacters(name, shownNameLength) + QStringLiteral("...");
}

std::vector<TextRun> DeletionState::confirmationText() const {
    const bool several = case_ == Case::multiple;
    const QString separator = several ? QStringLiteral("\n") : QStringLiteral(" ");
    std::vector<TextRun> runs;
    runs.push_back({browserText(QStringLiteral("deletionState.confirmation.part1")) + separator +
                        browserText(QStringLiteral("deletionState.confirmation.part2")),
                    false});
    // Several items show the count through the %1 format, and one item shows its name plus "? ".
    runs.push_back({several ? browserText(QStringLiteral("deletionState.item.multiple"), QString::number(itemCount()))
                            : itemNames() + QStringLiteral("? "),
                    true});
    runs.push_back({QStringLiteral("\n") + browserText(QStringLiteral("deletionState.process.undone")), false});
    return runs;
}

QString DeletionState::confirmationHtml() const {
    QString html;
    for (const auto& run : confirmationText()) {
        // Escaping comes before the tags are added, so a name containing < or & shows as text.
        // Newlines survive escaping and are swapped for <br/> afterwards.
        QString escaped = run.text.toHtmlEscaped();
        escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        html += run.bold ? QStringLiteral("<b>") + escaped + QStringLiteral("</b>") : escaped;
    }
    return html;
}

std::optional<CindralMessageType> DeletionState::approvalKind() const {
    switch (case_) {
        case Case::single:
            // The folder wins when both a folder and a file are set.
            if (folder_) return CindralMessageType::deleteFolder;
            if (file_) return CindralMessageType::deleteFile;
            return std::nullopt;
        case Case::multiple:
            // Several items always ask for deleteItems, even when both lists are empty.
            return CindralMessageType::deleteItems;
        case Case::none:
            return std::nullopt;
    }
    return std::nullopt;
}

bool DeletionState::operator==(const DeletionState& other) const {
    if (case_ != other.case_) return false;
    switch (case_) {
        case Case::single:
            // Items are compared by id, not by pointer.
            return sameById(folder_, other.folder_) && sameById(file_, other.file_);
        case Case::multiple:
            return sameLists(folders_, other.folders_) && sameLists(files_, other.files_);
        case Case::none:
            return true;
    }
    return true;
}

}  // namespace cindral
