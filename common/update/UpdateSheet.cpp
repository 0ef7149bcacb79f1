#include "common/update/UpdateSheet.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace common {

UpdateSheet::UpdateSheet(const QString& message, const QString& informativeText, bool determinate) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setObjectName(QStringLiteral("updateSheet"));

    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(message, this);
    message_->setObjectName(QStringLiteral("message"));
    QFont bold = message_->font();
    bold.setBold(true);
    message_->setFont(bold);
    layout->addWidget(message_);
    informative_ = new QLabel(informativeText, this);
    informative_->setObjectName(QStringLiteral("informativeText"));
    informative_->setWordWrap(true);
    informative_->setVisible(!informativeText.isEmpty());
    layout->addWidget(informative_);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progress"));
    bar_->setFixedSize(200, 20);
    bar_->setTextVisible(false);
    if (determinate)
        bar_->setRange(0, 1000);
    else
        bar_->setRange(0, 0);  // busy: animated without a value
    bar_->setValue(0);
    layout->addWidget(bar_);

    auto* buttons = new QDialogButtonBox(this);
    cancel_ = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void UpdateSheet::beginSheet(QWindow* parentWindow) {
    parentWindow_ = parentWindow;
    winId();  // a native window of its own, so it can name the parent window
    if (QWindow* own = windowHandle()) own->setTransientParent(parentWindow);
    show();
}

void UpdateSheet::endSheet() {
    endedByDriver_ = true;
    close();
}

bool UpdateSheet::isAttachedAsSheet() const {
    return isVisible() && parentWindow_ && windowHandle() && windowHandle()->transientParent() == parentWindow_;
}

QString UpdateSheet::messageText() const { return message_->text(); }

QString UpdateSheet::informativeText() const { return informative_->text(); }

void UpdateSheet::done(int result) {
    const bool byUser = !endedByDriver_ && isVisible();
    QDialog::done(result);
    if (byUser) emit cancelPressed();
}

}  // namespace common
