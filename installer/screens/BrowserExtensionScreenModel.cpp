/*
 * Counts, for each view model, how many shown screens watch it, so that every appearance asks for
 * a fresh detection but detection stops only when the last watcher has gone. appeared() registers
 * the screen once, starts detection and measures the status buttons; disappeared() releases the
 * registration and stops detection at a count of zero. The destructor calls disappeared(), so a
 * screen destroyed without it still gives up its count.
 */
#include "installer/screens/BrowserExtensionScreenModel.h"

#include <QFontDatabase>
#include <map>
#include <utility>

#include "installer/screens/BrowserCatalog.h"

namespace installer {

namespace {

// How many shown screens watch each view model (main thread only).
std::map<const BrowserExtensionInstallerViewModel*, int>& watchers() {
    static std::map<const BrowserExtensionInstallerViewModel*, int> counts;
    return counts;
}

}  // namespace

BrowserExtensionScreenModel::BrowserExtensionScreenModel(QObject* parent) : QObject(parent) {}

BrowserExtensionScreenModel::~BrowserExtensionScreenModel() { disappeared(); }

void BrowserExtensionScreenModel::setViewModel(BrowserExtensionInstallerViewModel* viewModel) {
    // An unchanged pointer emits nothing. A new view model does not move a registration already
    // made: the screen keeps counting against the old one until disappeared().
    if (viewModel_ == viewModel) return;
    viewModel_ = viewModel;
    emit viewModelChanged();
}

void BrowserExtensionScreenModel::appeared() {
    if (!viewModel_) return;
    // A second appeared() without disappeared() is not counted twice, but it still runs detection
    // and remeasures.
    if (!watchingKey_) {
        watching_ = viewModel_;
        // The raw pointer stays as the map key because the QPointer turns null if the view model
        // is destroyed, and the entry must still be found.
        watchingKey_ = viewModel_.data();
        ++watchers()[watchingKey_];
    }
    viewModel_->detectBrowsers();
    updateMaxButtonWidth();
}

void BrowserExtensionScreenModel::disappeared() {
    if (!watchingKey_) return;
    // Clearing the key first makes a later call, such as the destructor's after disappeared(),
    // return at once.
    const auto* key = std::exchange(watchingKey_, nullptr);
    BrowserExtensionInstallerViewModel* model = watching_;
    watching_ = nullptr;
    auto& counts = watchers();
    // Two overlapping screens give a count of 2: the first to leave takes it to 1 and returns; the
    // second takes it to 0, erases the entry and stops detection.
    if (--counts[key] > 0) return;
    counts.erase(key);
    // If the view model is already gone, only the count entry is removed.
    if (model) model->stopBrowsersDetection();
}

void BrowserExtensionScreenModel::updateMaxButtonWidth() {
    const qreal width = viewModel_ ? installer::maxButtonWidth(viewModel_->state().browserStatuses, bodyFont()) : 124;
    if (qFuzzyCompare(width, maxButtonWidth_)) return;
    maxButtonWidth_ = width;
    emit maxButtonWidthChanged();
}

QFont BrowserExtensionScreenModel::bodyFont() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont); }

}  // namespace installer
