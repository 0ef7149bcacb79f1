/*
 * Presents the update flow with Qt widgets. Checking and downloading use progress sheets attached
 * to the current program window; found, up-to-date, failed and ready-to-install use
 * application-modal message boxes. Each box reports back through onFinished, which tells the
 * caller's callback whether its first added button was clicked. keyWindow finds the window for
 * sheets from the focused window, or from the last one a focus tracker remembered. currentAlert_
 * holds one sheet, and most steps close it before showing theirs; download progress accumulates in
 * progressIndicator_, and extraction progress goes to standard output.
 */
#include "common/update/AppUserDriver.h"

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <cstdio>
#include <optional>

#include "common/logger/Logger.h"
#include "platform/bundle/Bundle.h"

namespace common {

using platform::update::AppcastItem;
using platform::update::UpdateChoice;
using platform::update::UpdateError;
using platform::update::UpdatePermission;
using platform::update::UpdateState;

namespace {

// A value of the running program's Info.plist, "Unknown" when missing or not text.
QString bundleText(const char* key) {
    const QVariant value = platform::Bundle::main().infoValue(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("Unknown");
}

void writeLine(const QString& line) {
    // Each line ends with a newline and is flushed at once, so a reader on the pipe sees progress
    // as it happens.
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Calls `reply` with whether the box ended with its first button.
void onFinished(QMessageBox* box, QAbstractButton* first, std::function<void(bool)> reply) {
    // The connection belongs to the box and ends with it. Any other ending, whether a different
    // button or a close with no button, gives false.
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, first, reply = std::move(reply)](int) { reply(box->clickedButton() == first); });
}

}  // namespace

namespace {

// The program window a focused window stands for: a sheet stands for the window it is attached
// to; alerts and other dialogs of their own stand for none.
QWindow* programWindowOf(QWindow* window) {
    // Climbs from modal windows to their transient parents, so a sheet or modal dialog resolves to
    // the window it belongs to.
    while (window && window->transientParent() && window->modality() != Qt::NonModal)
        window = window->transientParent();
    if (!window) return nullptr;
    const Qt::WindowType type = window->type();
    // A window of one of these kinds that is left at the end of the climb, such as a free-standing
    // alert, is not a program window.
    if (type == Qt::Dialog || type == Qt::Sheet || type == Qt::Popup || type == Qt::Tool || type == Qt::ToolTip ||
        type == Qt::SplashScreen)
        return nullptr;
    return window;
}

// The last window that had the focus, kept for the moments the program has no focused window
// (another program is active, or a dialog has just closed and the desktop has not yet given the
// focus back).
QPointer<QWindow>& lastFocusedWindow() {
    // A QPointer, so a destroyed window reads as null instead of dangling.
    static QPointer<QWindow> window;
    return window;
}

void trackFocusedWindow() {
    // The static flag starts tracking once per process; without an application instance, tracking
    // waits for a later call.
    static bool tracking = false;
    if (tracking || !QGuiApplication::instance()) return;
    tracking = true;
    // The current focus seeds the value, so a window focused before tracking began is known.
    lastFocusedWindow() = programWindowOf(QGuiApplication::focusWindow());
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp, [](QWindow* focused) {
        // Focus moving to nothing, or to a window that is not a program window, keeps the last
        // one.
        if (QWindow* window = programWindowOf(focused)) lastFocusedWindow() = window;
    });
}

}  // namespace

QWindow* keyWindow() {
    trackFocusedWindow();
    // A visible focused program window is used first, then the remembered one if it is still
    // visible; otherwise the result is null, and callers then skip their sheet.
    if (QWindow* window = programWindowOf(QGuiApplication::focusWindow()); window && window->isVisible()) return window;
    QWindow* last = lastFocusedWindow();
    return last && last->isVisible() ? last : nullptr;
}

AppUserDriver::AppUserDriver() : AppUserDriver(Behaviour{}) {}

AppUserDriver::AppUserDriver(Behaviour behaviour) : behaviour_(behaviour) { trackFocusedWindow(); }

AppUserDriver::~AppUserDriver() {
    if (currentAlert_) currentAlert_->endSheet();
}

AppUpdateUserDriver::AppUpdateUserDriver() : AppUserDriver(Behaviour{false, false, QStringLiteral("Korvi Agent")}) {}

QString AppUserDriver::extractionProgressLine(double fraction) {
    const double percent = fraction * 100;
    // The shortest round-trip text gets ".0" added to whole numbers: 0.5 gives "50.0%" and 0.125
    // gives "12.5%". Exponent, inf and nan forms are left as they are.
    QString number = QString::number(percent, 'g', QLocale::FloatingPointShortest);
    const bool plain = !number.contains(QLatin1Char('.')) && !number.contains(QLatin1Char('e')) &&
                       !number.contains(QLatin1String("inf")) && !number.contains(QLatin1String("nan"));
    if (plain) number += QStringLiteral(".0");
    return QStringLiteral("Extraction progress: ") + number + QLatin1Char('%');
}

void AppUserDriver::closeCurrentSheet() {
    // Only an alert attached as a sheet is ended here; in every other case currentAlert_ stays as
    // it is.
    if (!currentAlert_ || !currentAlert_->isAttachedAsSheet()) return;
    currentAlert_->endSheet();
    currentAlert_ = nullptr;
}

void AppUserDriver::beginSheet(UpdateSheet* sheet, std::function<void()> cancel) {
    // The cancel callback runs only if one was given, and the connection ends with the sheet.
    QObject::connect(sheet, &UpdateSheet::cancelPressed, sheet, [cancel = std::move(cancel)] {
        if (cancel) cancel();
    });
    sheet->beginSheet(keyWindow());
    currentAlert_ = sheet;
}

void AppUserDriver::requestAttention() {
    // Every request is counted, even when no window is found.
    ++attentionRequests_;
    // Until the user comes to the program (a zero duration lasts until the window is activated).
    QWindow* window = keyWindow();
    if (!window) {
        // Without a key window, the first visible top-level window with no transient parent is
        // used.
        for (QWindow* candidate : QGuiApplication::topLevelWindows()) {
            if (candidate->isVisible() && !candidate->transientParent()) {
                window = candidate;
                break;
            }
        }
    }
    if (window) window->alert(0);
}

QMessageBox* AppUserDriver::modalAlert(QMessageBox::Icon icon, const QString& message, const QString& informativeText) {
    // The box has no parent; ApplicationModal makes it block every program window instead of
    // attaching to one.
    auto* box = new QMessageBox(icon, QString(), message);
    box->setObjectName(QStringLiteral("updateAlert"));
    box->setInformativeText(informativeText);
    box->setWindowModality(Qt::ApplicationModal);
    // The box deletes itself on close, so callers must not keep the pointer once it has finished.
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

void AppUserDriver::askPermissionToCheckAutomatically(std::function<void(UpdatePermission)> reply) {
    // Replies at once with both values true and shows nothing.
    reply(UpdatePermission{true, true});
}

void AppUserDriver::showCheckStarted(std::function<void()> cancel) {
    closeCurrentSheet();
    // With no window to attach to, no sheet is shown and the cancel callback is never connected.
    if (!keyWindow()) return;
    beginSheet(new UpdateSheet(QStringLiteral("Checking for Updates"), QString(), /*determinate=*/false),
               std::move(cancel));
}

void AppUserDriver::showUpdateFound(const AppcastItem& item, const UpdateState&,
                                    std::function<void(UpdateChoice)> reply) {
    closeCurrentSheet();
    // The installed version and build come from the running bundle, for the message text.
    const QString version = bundleText("CFBundleShortVersionString");
    const QString build = bundleText("CFBundleVersion");
    if (behaviour_.requestsAttention) requestAttention();
    // Example: "Name 2.1 (210) is now available - you have 2.0 (200). Would you like to download
    // it now?"
    const QString text = behaviour_.programName + QLatin1Char(' ') + item.displayVersionString + QStringLiteral(" (") +
                         item.versionString + QStringLiteral(") is now available - you have ") + version +
                         QStringLiteral(" (") + build + QStringLiteral("). Would you like to download it now?");
    QMessageBox* box = modalAlert(
        QMessageBox::Information,
        QStringLiteral("A new version of ") + behaviour_.programName + QStringLiteral(" is available."), text);
    QPushButton* install = box->addButton(QStringLiteral("Install and Relaunch"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    // Install is the first button, so only it maps to install; Not Now, Escape or closing give
    // dismiss.
    onFinished(box, install, [reply = std::move(reply)](bool first) {
        reply(first ? UpdateChoice::install : UpdateChoice::dismiss);
    });
    box->show();
}

void AppUserDriver::releaseNotesDownloaded(const QByteArray&) {
    // The notes' content is ignored; only their arrival is logged.
    Logger::log(LogCategory::ui, LogType::debug, QStringLiteral("Release notes downloaded."), std::nullopt);
}

void AppUserDriver::releaseNotesFailedToDownload(const UpdateError& error) {
    const QString text = QStringLiteral("Failed to download release notes: ") + error.description;
    // The behaviour flag picks one of two logging calls: one passes std::nullopt explicitly, and
    // the other puts the error symbol before the text.
    if (behaviour_.reportsReleaseNotesFailure)
        Logger::log(LogCategory::ui, LogType::error, text, std::nullopt);
    else
        Logger::log(LogCategory::ui, LogType::error, symbol(LogType::error) + QStringLiteral(" - ") + text);
}

void AppUserDriver::showNoUpdateFound(const UpdateError&, std::function<void()> acknowledge) {
    closeCurrentSheet();
    QMessageBox* box = modalAlert(QMessageBox::Information, QStringLiteral("You\u2019re up to date!"),
                                  behaviour_.programName + QLatin1Char(' ') + bundleText("CFBundleShortVersionString") +
                                      QStringLiteral(" is currently the newest version available."));
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    onFinished(box, ok, [acknowledge = std::move(acknowledge)](bool) { acknowledge(); });
    box->show();
}

void AppUserDriver::showUpdaterFailed(const UpdateError& error, std::function<void()> acknowledge) {
    // Unlike the other alerts, this one leaves any open sheet in place and uses the error's
    // description as the message.
    QMessageBox* box = modalAlert(QMessageBox::Warning, error.description, QString());
    QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    onFinished(box, ok, [acknowledge = std::move(acknowledge)](bool) { acknowledge(); });
    box->show();
}

void AppUserDriver::showDownloadStarted(std::function<void()> cancel) {
    closeCurrentSheet();
    if (!keyWindow()) return;
    auto* sheet = new UpdateSheet(QStringLiteral("Downloading Update"),
                                  QStringLiteral("The update is being downloaded. Please wait."),
                                  /*determinate=*/true);
    // Progress starts at 0 of 1 until the expected length arrives, and the bar comes from the new
    // sheet.
    progressIndicator_ = ProgressIndicator{0, 1, 0, sheet->progressBar()};
    updateBar();
    beginSheet(sheet, std::move(cancel));
}

void AppUserDriver::downloadExpectedLength(quint64 bytes) {
    // Ignored when no download sheet was started.
    if (!progressIndicator_) return;
    progressIndicator_->maximum = double(bytes);
    updateBar();
}

void AppUserDriver::downloadReceivedData(quint64 bytes) {
    if (!progressIndicator_) return;
    // Chunk sizes add up: three chunks of 1000 bytes out of 4000 give 0.75, which shows as 750 on
    // the bar.
    progressIndicator_->value += double(bytes);
    updateBar();
}

void AppUserDriver::updateBar() {
    if (!progressIndicator_ || !progressIndicator_->bar) return;
    // A zero or negative span shows 0 rather than dividing by it, and the clamp holds more data
    // than expected at 1000.
    const double span = progressIndicator_->maximum - progressIndicator_->minimum;
    const double share = span > 0 ? (progressIndicator_->value - progressIndicator_->minimum) / span : 0;
    progressIndicator_->bar->setValue(int(std::clamp(share, 0.0, 1.0) * 1000));
}

void AppUserDriver::extractionStarted() { writeLine(QStringLiteral("Starting extraction of the update.")); }

void AppUserDriver::extractionProgress(double fraction) { writeLine(extractionProgressLine(fraction)); }

void AppUserDriver::showReadyToInstall(std::function<void(UpdateChoice)> reply) {
    closeCurrentSheet();
    QMessageBox* box =
        modalAlert(QMessageBox::Information, QStringLiteral("Ready to Install"),
                   QStringLiteral("The update is ready to install. The app will relaunch after installation."));
    QPushButton* install = box->addButton(QStringLiteral("Install and Relaunch"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    onFinished(box, install, [reply = std::move(reply)](bool first) {
        reply(first ? UpdateChoice::install : UpdateChoice::dismiss);
    });
    box->show();
}

// These later stages show nothing.
void AppUserDriver::showInstalling(bool, std::function<void()>) {}

void AppUserDriver::showInstalledAndRelaunched(bool, std::function<void()>) {}

void AppUserDriver::bringToFront() {}

void AppUserDriver::updateCycleEnded() {}

}  // namespace common
