#pragma once
// A real safe on disk opened by the real safe controller, with the shared view model in front of
// it. Only the phone, the backup and the panels are doubles. The controller's and the views' suites
// both start from here.

#include <gtest/gtest.h>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include "main-app/browser/MainPageViewModel.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "tests/main-app/browser/BrowserTestSupport.h"
#include "tests/support/TestSupport.h"

namespace browsertest {

class OpenSafeFixture : public ::testing::Test {
protected:
    using SymmetricKey = platform::crypto::SymmetricKey;

    platform::log::ScopedLogCapture logs;
    platform::crash::ScopedCrashRecorder crashes;
    QTemporaryDir root;
    QString safe, opened;
    SymmetricKey key = SymmetricKey::generate();
    std::shared_ptr<MainPageViewModel> model = std::make_shared<MainPageViewModel>(MainPageViewModel::Services{});
    controllertest::FakePhone phone;
    std::shared_ptr<controllertest::FakeBackup> backup = std::make_shared<controllertest::FakeBackup>();
    std::shared_ptr<controllertest::FakeInteractor> interactor = std::make_shared<controllertest::FakeInteractor>();
    std::shared_ptr<controllertest::FakePanels> panels = std::make_shared<controllertest::FakePanels>();
    std::shared_ptr<QVariantMap> defaults = std::make_shared<QVariantMap>();
    platform::NotificationCenter notifications;
    // What the controller handed to the desktop to open, in order.
    QStringList openedInApplication;
    std::shared_ptr<SecureFolderController> controller;

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        safe = root.filePath("Documents/user-1");
        opened = root.filePath("OpenedFiles");
        QDir().mkpath(safe);
        backup->userDirectory = safe;
    }

    SafeStorage storage() const {
        return SafeStorage::withDirectory([dir = safe]() -> std::optional<QString> { return dir; });
    }

    void writeSafe(const SecureFolderItemList& items) {
        auto manifest = SecureFolderManifest::make();
        manifest->setItems(items);
        ASSERT_TRUE(storage().writeManifest(*manifest, key));
    }

    void open() {
        SecureFolderController::Services services{
            model,
            phone.connection(),
            backup,
            [](SecureFolderManifestPtr manifest, SymmetricKey) {
                auto runner = std::make_shared<controllertest::FakeRunner>();
                runner->manifest = manifest;
                return runner;
            },
            controllertest::memoryDefaults(defaults),
            []() -> QCoro::Task<std::optional<BackupSize>> { co_return std::nullopt; },
            panels,
            [this](const QString& path) { openedInApplication << path; },
            storage(),
            opened,
            &notifications,
            std::make_shared<WorkRunner>(true),
        };
        controller = controllertest::finish(SecureFolderController::create(key, interactor, services));
        model->setController(controller);
    }

    // A plain file outside the safe, as another application would offer it.
    QString outsideFile(const QString& name, const QByteArray& content) {
        const QString path = root.filePath("outside/" + name);
        controllertest::writeFile(path, content);
        return path;
    }

    // Imports a file into a folder of the open safe (none: the top level).
    void importFile(const QString& name, const QByteArray& content, const FolderPtr& into) {
        ASSERT_TRUE(controllertest::finish(controller->archiveFiles(outsideFile(name, content), key, into)));
    }

    SecureFolderItemPtr onDisk(const QString& name) const {
        auto read = storage().readManifest(key);
        if (!read) return nullptr;
        for (const auto& item : (*read)->items())
            if (item->name() == name) return item;
        return nullptr;
    }

    SecureFolderItemPtr shown(const QString& name) const {
        for (const auto& item : model->allItems())
            if (item->name() == name) return item;
        return nullptr;
    }

    FolderPtr treeFolder(const QString& name) const {
        for (const auto& node : flattenFolderItems(model->folderItems()))
            if (node->folder()->name() == name) return node->folder();
        return nullptr;
    }

    // Whether an operation's result message came once the phone had answered.
    bool waitForMessage() {
        return testsupport::waitUntil([&] {
            return model->popupState().kind != PopupState::Kind::waitingForApprove &&
                   model->popupState().kind != PopupState::Kind::none;
        });
    }
};

}  // namespace browsertest
