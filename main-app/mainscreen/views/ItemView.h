#pragma once
// One row of the file list, as its delegate (ItemRow.qml) drives it: the search matches of its
// name, its hover with the more popup's deferral, its clicks (a single click toggles the item in
// the selection, a double click opens a file or enters a folder) and its more button. Every click
// counts as the user's activity.
//
// While the more popup is open, a hover change is only noted; it is applied at the first pointer
// movement after the popup has closed (so an enter followed by a leave cancels out). The row
// watches the application's pointer movements for that through an event filter that lives
// exactly as long as the row.
//
// The row's date is written in the machine's time zone of the moment: when the zone changes
// (SystemTimeZone), the date is written again.

#include <QtQml/qqmlregistration.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QString>

namespace cindral {

class MainScreenUnlockedView;

class ItemView : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE("main-app/mainscreen/views/MainScreenUnlockedView.h")
    Q_PROPERTY(cindral::MainScreenUnlockedView* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY itemChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY itemChanged)
    Q_PROPERTY(bool isFolder READ isFolder WRITE setIsFolder NOTIFY itemChanged)
    // The item's creation date, and as the row shows it.
    Q_PROPERTY(QDateTime created READ created WRITE setCreated NOTIFY dateTextChanged)
    Q_PROPERTY(QString dateText READ dateText NOTIFY dateTextChanged)
    Q_PROPERTY(bool isSelected READ isSelected WRITE setIsSelected NOTIFY isSelectedChanged)
    // The list's more popup is open.
    Q_PROPERTY(bool isMorePopupShown READ isMorePopupShown WRITE setMorePopupShown NOTIFY isMorePopupShownChanged)
    Q_PROPERTY(bool hover READ hover NOTIFY hoverChanged)
    Q_PROPERTY(QList<int> highlightIndexes READ highlightIndexes NOTIFY highlightIndexesChanged)
public:
    explicit ItemView(QObject* parent = nullptr);
    ~ItemView() override;

    MainScreenUnlockedView* window() const { return window_; }
    void setWindow(MainScreenUnlockedView* window);
    const QString& itemId() const { return itemId_; }
    void setItemId(const QString& id);
    const QString& name() const { return name_; }
    void setName(const QString& name);
    bool isFolder() const { return isFolder_; }
    void setIsFolder(bool value);
    const QDateTime& created() const { return created_; }
    void setCreated(const QDateTime& created);
    QString dateText() const;
    bool isSelected() const { return isSelected_; }
    void setIsSelected(bool value);
    bool isMorePopupShown() const { return isMorePopupShown_; }
    void setMorePopupShown(bool value);
    bool hover() const { return hover_; }
    bool needToHandleHover() const { return needToHandleHover_; }
    QList<int> highlightIndexes() const;

    // The pointer entered (true) or left (false) the row.
    Q_INVOKABLE void hoverChanged(bool inside);
    Q_INVOKABLE void clicked();
    Q_INVOKABLE void doubleClicked();
    // The more button at `readerOrigin` (the top left of its reader, in window coordinates).
    Q_INVOKABLE void morePressed(QPointF readerOrigin);

    // A pointer movement anywhere in the application (the filter calls it).
    void pointerMoved();

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void windowChanged();
    void itemChanged();
    void isSelectedChanged();
    void isMorePopupShownChanged();
    void hoverChanged();
    void highlightIndexesChanged();
    void dateTextChanged();
    // The list opens its more popup for this row near `point` (window coordinates).
    void more(QPointF point);

private:
    void setHover(bool value);

    QPointer<MainScreenUnlockedView> window_;
    QString itemId_;
    QString name_;
    bool isFolder_ = false;
    QDateTime created_;
    bool isSelected_ = false;
    bool isMorePopupShown_ = false;
    bool hover_ = false;
    bool needToHandleHover_ = false;
    QMetaObject::Connection hoverEnabledWatch_, searchWatch_;
};

}  // namespace cindral
