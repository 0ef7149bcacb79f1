#include "installer/screens/BrowserExtensionScreenModel.h"

#include <QFontDatabase>

#include "installer/screens/BrowserCatalog.h"

namespace installer {

BrowserExtensionScreenModel::BrowserExtensionScreenModel(QObject* parent) : QObject(parent) {}

void BrowserExtensionScreenModel::setViewModel(BrowserExtensionInstallerViewModel* viewModel) {
    if (viewModel_ == viewModel) return;
    viewModel_ = viewModel;
    emit viewModelChanged();
}

void BrowserExtensionScreenModel::appeared() {
    if (!viewModel_) return;
    viewModel_->detectBrowsers();
    updateMaxButtonWidth();
}

void BrowserExtensionScreenModel::disappeared() {
    if (viewModel_) viewModel_->stopBrowsersDetection();
}

void BrowserExtensionScreenModel::updateMaxButtonWidth() {
    const qreal width = viewModel_ ? installer::maxButtonWidth(viewModel_->state().browserStatuses, bodyFont()) : 124;
    if (qFuzzyCompare(width, maxButtonWidth_)) return;
    maxButtonWidth_ = width;
    emit maxButtonWidthChanged();
}

QFont BrowserExtensionScreenModel::bodyFont() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont); }

}  // namespace installer
