#pragma once
// The content area of the unlocked main window: the upload and create-folder buttons (or the
// header of a search result), the selection bar, the two first-use hints on them, the safe's
// contents (the empty-safe screen or the file list) and the status message over the bottom edge.
// It turns the list's callbacks and the items dropped on the list, on a folder row or on the
// empty-safe screen into the safe's operations.
//
// Its flags are the window's (MainScreenUnlockedView), and the activity it reports goes to the
// session's one timer. The status message hides itself 5 seconds after it last changed to a
// shown state (on the services' clock), so a newer message always gets its own 5 seconds.

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

#include "common/uikit/StoreAdapter.h"
#include "common/uikit/TooltipConfig.h"
#include "main-app/mainscreen/MainPageReducer.h"
#include "main-app/safe/controller/PopupState.h"
#include "platform/store/Clock.h"

namespace cindral {

class MainScreenUnlockedView;
class MainPageViewModel;

class MainScreenUnlockedContentView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window.")
    Q_PROPERTY(bool uploadTooltipVisible READ uploadTooltipVisible NOTIFY tooltipsChanged)
    Q_PROPERTY(bool lockTooltipVisible READ lockTooltipVisible NOTIFY tooltipsChanged)
    Q_PROPERTY(uikit::TooltipConfig uploadTooltipConfig READ uploadTooltipConfig CONSTANT)
    Q_PROPERTY(uikit::TooltipConfig lockTooltipConfig READ lockTooltipConfig CONSTANT)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY searchChanged)
    // The searched text between curly quotation marks.
    Q_PROPERTY(QString quotedSearchText READ quotedSearchText NOTIFY searchChanged)
    Q_PROPERTY(bool isSelectionBarEnabled READ isSelectionBarEnabled NOTIFY selectionBarChanged)
    Q_PROPERTY(QString uploadArrowImage READ uploadArrowImage NOTIFY uploadArrowChanged)
    // The status message's colour (its line) and icon; no icon for a failure.
    Q_PROPERTY(QColor popupColor READ popupColor NOTIFY popupChanged)
    Q_PROPERTY(QUrl popupIconUrl READ popupIconUrl NOTIFY popupChanged)
public:
    static constexpr std::chrono::milliseconds popupLifetime{5000};

    explicit MainScreenUnlockedContentView(MainScreenUnlockedView* window, QObject* parent = nullptr);
    ~MainScreenUnlockedContentView() override;

    bool uploadTooltipVisible() const;
    bool lockTooltipVisible() const;
    uikit::TooltipConfig uploadTooltipConfig() const;
    uikit::TooltipConfig lockTooltipConfig() const;
    bool isSearching() const;
    QString quotedSearchText() const;
    bool isSelectionBarEnabled() const;
    QString uploadArrowImage() const;
    QColor popupColor() const;
    QUrl popupIconUrl() const;
    // The image of a name: the kit's, else this module's.
    static QUrl imageUrl(const QString& name);

    // Buttons and hint closes.
    Q_INVOKABLE void uploadTapped();
    Q_INVOKABLE void createFolderTapped();
    Q_INVOKABLE void closeUploadHint();
    Q_INVOKABLE void closeLockHint();
    Q_INVOKABLE void closePopup();

    // The selection bar ("Delete", "Rename", "Move", "Download").
    Q_INVOKABLE void selectionAction(const QString& action);
    // The same by the kit's MoreAction (Delete, Rename, Move, Download).
    Q_INVOKABLE void moreActionChosen(int action);

    // The file list's callbacks, for the row with that id (an item's id as text).
    Q_INVOKABLE void rowDelete(const QString& id);
    Q_INVOKABLE void rowRename(const QString& id);
    Q_INVOKABLE void rowDownload(const QString& id);

    // Drops: on the list (into the open folder), on a folder row, on the empty-safe screen. Each
    // imports one item; only local files and folders that exist are taken.
    Q_INVOKABLE void dropOnList(const QUrl& url);
    Q_INVOKABLE void dropIntoFolder(const QUrl& url, const QString& folderId);
    Q_INVOKABLE void dropOnEmptySafe(const QUrl& url);
    // A drop on a folder row that the list already made the hovered folder.
    Q_INVOKABLE void dropIntoHoveredFolder(const QUrl& url);
    // The same for several dropped items at once, one import each.
    Q_INVOKABLE void dropUrlsOnList(const QList<QUrl>& urls);
    Q_INVOKABLE void dropUrlsIntoFolder(const QList<QUrl>& urls, const QString& folderId);
    Q_INVOKABLE void dropUrlsOnEmptySafe(const QList<QUrl>& urls);

    // The outcome of a download of the selection.
    void showPopup(PopupState state);

signals:
    void tooltipsChanged();
    void searchChanged();
    void selectionBarChanged();
    void uploadArrowChanged();
    void popupChanged();

private:
    void popupStateDidChange();
    void writeTooltip(bool upload, bool lock);

    MainScreenUnlockedView* window_;
    std::shared_ptr<MainPageViewModel> viewModel_;
    uikit::StoreAdapter<MainPageReducer::State, MainPageReducer::Action> adapter_;
    std::unique_ptr<platform::store::Clock::Timer> popupTimer_;
};

}  // namespace cindral
