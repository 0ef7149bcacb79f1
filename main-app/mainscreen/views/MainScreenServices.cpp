/*
 * Provides the program's live services for the main page: a file-dialog import panel, and live(),
 * which fills MainScreenServices from the dependency registry and platform objects. The key
 * request and the controller creation capture the same client connection. The import panel's
 * choose awaits the dialog's finished signal instead of blocking. notifications stays null, which
 * the header defines as the program's default centre.
 */
#include "main-app/mainscreen/views/MainScreenServices.h"

#include <QDBusConnection>
#include <QFileDialog>
#include <qcoro/qcorosignal.h>

#include "main-app/backup/BackupController.h"
#include "main-app/backup/DriveBackupStore.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/mainscreen/SleepWatcher.h"
#include "main-app/phone/ClientConnectionService.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "main-app/welcome/WelcomeInteractor.h"
#include "platform/crash/CrashReporter.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

namespace {

// The upload menu's chooser: a file dialog titled "Choose a file" for several files or one folder,
// opened without a parent window.
class FileDialogImportPanel final : public ImportPanel {
public:
    QCoro::Task<QStringList> choose(Mode mode) override {
        QFileDialog dialog(nullptr, QStringLiteral("Choose a file"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setSizeGripEnabled(true);
        // Hidden files are dropped from the listing.
        dialog.setFilter(dialog.filter() & ~QDir::Hidden);
        if (mode == Mode::files) {
            dialog.setFileMode(QFileDialog::ExistingFiles);
        } else {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
        }
        // The dialog is opened without blocking, and the coroutine resumes on finished. The dialog
        // lives in the coroutine frame, so it stays alive until then.
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.open();
        const int result = co_await qCoro(&dialog, &QDialog::finished);
        // Cancelling or closing the dialog yields an empty list, which the interface defines as
        // cancelled.
        if (result != QDialog::Accepted) co_return QStringList();
        co_return dialog.selectedFiles();
    }
};

}  // namespace

std::shared_ptr<ImportPanel> liveImportPanel() { return std::make_shared<FileDialogImportPanel>(); }

MainScreenServices MainScreenServices::live() {
    using platform::Dependencies;
    auto connection = Dependencies::get<ClientConnectionKey>();
    MainScreenServices services;
    // The connection is captured by value, so the lambda keeps it for as long as the services
    // exist.
    services.requestKey = [connection](CindralMessageType kind) { return connection->requestKey(kind); };
    services.userKeychain = Dependencies::get<UserKeychainKey>();
    services.deviceKeychain = Dependencies::get<DeviceKeychainKey>();
    services.viewModel = MainPageViewModel::shared();
    services.makeController = [connection](platform::crypto::SymmetricKey key, std::shared_ptr<WelcomeInteractor> interactor)
        -> QCoro::Task<std::shared_ptr<SecureFolderController>> {
        // Each call builds fresh controller services over the shared view model, with a new Drive
        // backup store.
        SecureFolderController::Services controllerServices = SecureFolderController::Services::live(
            MainPageViewModel::shared(), ClientConnection::of(connection), std::make_shared<DriveBackupStore>(),
            backupControllerFactory());
        auto creating = SecureFolderController::create(std::move(key), std::move(interactor), std::move(controllerServices));
        std::shared_ptr<SecureFolderController> controller = co_await std::move(creating);
        co_return controller;
    };
    // Each call makes a new watcher on the system bus, and the caller owns it.
    services.makeSleepWatcher = [] { return std::make_unique<SleepWatcher>(QDBusConnection::systemBus()); };
    services.importPanel = liveImportPanel();
    services.clock = std::make_shared<platform::store::LiveClock>();
    services.reportMessage = [](const QString& message) { platform::crash::current().captureMessage(message); };
    return services;
}

}  // namespace cindral
