/*
 * Assembles the live services the secure folder controller runs on. The backup size is fetched
 * through the current session and the web service, export locations are chosen with
 * application-modal Qt file dialogs, and files are opened with the desktop's default handler.
 * Opened copies go under the app data location. `Services::live` puts these together with the
 * model, client connection, backup store and runner factory that the caller passes in.
 */
#include "main-app/safe/controller/ControllerServices.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>
#include <qcoro/qcorosignal.h>

#include "common/logger/Logger.h"
#include "main-app/account/SessionService.h"
#include "main-app/account/WebService.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "platform/deps/Dependencies.h"

namespace cindral {

// The returned callable reads the session each time it is called. It gives an empty optional when
// there is no session or the request fails.
BackupSizeSource liveBackupSizeSource() {
    return []() -> QCoro::Task<std::optional<BackupSize>> {
        const auto session = SessionService::session();
        if (!session) co_return std::nullopt;
        auto reply = co_await WebService::getBackupSize(session->authToken);
        if (!reply) co_return std::nullopt;
        co_return reply->data;
    };
}

namespace {

// True if any top-level window is visible.
bool hasMainWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible()) return true;
    return false;
}

class FileDialogPanels : public ExportPanels {
public:
    QCoro::Task<Answer> chooseSaveLocation(QString title, QString name) override {
        // With no visible window, no dialog is shown and the answer says so.
        if (!hasMainWindow()) co_return Answer{Outcome::noMainWindow, std::nullopt};
        QFileDialog dialog(nullptr, title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(name);
        co_return co_await run(dialog);
    }

    QCoro::Task<Answer> chooseDirectory(QString title, QString prompt) override {
        if (!hasMainWindow()) co_return Answer{Outcome::noMainWindow, std::nullopt};
        QFileDialog dialog(nullptr, title);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setLabelText(QFileDialog::Accept, prompt);
        co_return co_await run(dialog);
    }

private:
    // Application-modal and opened without blocking. The coroutine resumes on `finished`.
    static QCoro::Task<Answer> run(QFileDialog& dialog) {
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.open();
        const int result = co_await qCoro(&dialog, &QDialog::finished);
        // Any result other than accept counts as cancelled.
        if (result != QDialog::Accepted) co_return Answer{Outcome::cancelled, std::nullopt};
        const QStringList chosen = dialog.selectedFiles();
        // An accepted dialog with nothing selected still reports `chosen`, but with no path.
        if (chosen.isEmpty()) co_return Answer{Outcome::chosen, std::nullopt};
        co_return Answer{Outcome::chosen, chosen.first()};
    }
};

}  // namespace

std::shared_ptr<ExportPanels> liveExportPanels() { return std::make_shared<FileDialogPanels>(); }

OpenInDefaultApplication liveOpenInDefaultApplication() {
    return [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

QString liveOpenedFilesDirectory() {
    // Opened copies go in an "OpenedFiles" folder under the app data location.
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/OpenedFiles");
}

SecureFolderController::Services SecureFolderController::Services::live(std::shared_ptr<MainPageModel> model,
                                                                        ClientConnection clientConnection,
                                                                        std::shared_ptr<BackupStore> backup,
                                                                        BackupRunnerFactory makeBackupRunner) {
    // Aggregate initialization by position, so this order must match the order of the fields in
    // `Services`.
    Services services{
        std::move(model),
        std::move(clientConnection),
        std::move(backup),
        std::move(makeBackupRunner),
        platform::Dependencies::get<UserDefaultsClientKey>(),
        liveBackupSizeSource(),
        liveExportPanels(),
        liveOpenInDefaultApplication(),
        SafeStorage::live(),
        liveOpenedFilesDirectory(),
        &platform::NotificationCenter::defaultCenter(),
        std::make_shared<WorkRunner>(),
    };
    return services;
}

}  // namespace cindral
