#pragma once
// Helpers of the update-interface suites: a window that has the focus, the message boxes now on
// screen, and standard output caught in a file.

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryFile>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "tests/support/TestSupport.h"

namespace updatetest {

// A shown, focused top-level window: the key window sheets attach to.
inline std::unique_ptr<QWidget> showKeyWindow() {
    auto window = std::make_unique<QWidget>();
    window->resize(400, 300);
    window->show();
    window->activateWindow();
    window->windowHandle()->requestActivate();
    testsupport::waitUntil([&] { return QGuiApplication::focusWindow() == window->windowHandle(); });
    return window;
}

inline QList<QMessageBox*> visibleMessageBoxes() {
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) boxes << box;
    return boxes;
}

// Waits for exactly one message box and returns it (none after the wait).
inline QMessageBox* waitForMessageBox() {
    testsupport::waitUntil([] { return visibleMessageBoxes().size() == 1; });
    const auto boxes = visibleMessageBoxes();
    return boxes.size() == 1 ? boxes.first() : nullptr;
}

inline QStringList buttonTexts(QMessageBox* box) {
    QStringList texts;
    for (QAbstractButton* button : box->buttons()) texts << button->text();
    return texts;
}

inline bool clickButton(QMessageBox* box, const QString& text) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}

// Everything written to standard output (file descriptor 1) while it lives.
class StdoutCapture {
public:
    StdoutCapture() {
        file_.open();
        std::fflush(stdout);
        saved_ = ::dup(1);
        ::dup2(file_.handle(), 1);
    }
    ~StdoutCapture() { restore(); }
    QString text() {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll());
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

}  // namespace updatetest
