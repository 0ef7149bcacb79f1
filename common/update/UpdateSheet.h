#pragma once
// The alert the update driver attaches to the key window while the updater works (checking,
// downloading): a message, an optional informative text, a progress bar of 200 by 20 points as its
// accessory, and one button, "Cancel". It is modal to that window only. When the user ends it
// (the button, Escape or closing it) it emits cancelPressed; when the driver ends it, nothing.

#include <QDialog>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QWindow;

namespace common {

class UpdateSheet : public QDialog {
    Q_OBJECT
public:
    // `determinate`: a bar from 0 to 1 that the driver advances; otherwise a busy bar.
    UpdateSheet(const QString& message, const QString& informativeText, bool determinate);

    // Shows the sheet on `parentWindow`, modal to it.
    void beginSheet(QWindow* parentWindow);
    // Ends the sheet for the driver: the window closes and cancelPressed is not emitted.
    void endSheet();
    // Shown and still attached to a parent window.
    bool isAttachedAsSheet() const;

    QString messageText() const;
    QString informativeText() const;
    QProgressBar* progressBar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    void cancelPressed();

protected:
    void done(int result) override;

private:
    QLabel* message_ = nullptr;
    QLabel* informative_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPointer<QWindow> parentWindow_;
    bool endedByDriver_ = false;
};

}  // namespace common
