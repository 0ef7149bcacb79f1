#pragma once
// A real safe on disk opened by the real controller, the shared view model in front of it, and a
// window that loads the browser's views (import Cindral.Browser). Only the phone, the backup and
// the panels are doubles.

#include <gtest/gtest.h>

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QQuickItem>
#include <chrono>
#include <memory>

#include "common/uikit/Colors.h"
#include "common/uikit/UiKit.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/localization/Localization.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "tests/main-app/browser/BrowserTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/views/ViewHarness.h"

namespace browserviews {

using namespace cindral;
using namespace std::chrono_literals;
using controllertest::FakeBackup;
using controllertest::FakeInteractor;
using controllertest::FakePanels;
using controllertest::FakePhone;
using controllertest::FakeRunner;
using controllertest::finish;
using platform::crypto::SymmetricKey;
using testsupport::ViewHarness;

inline QColor named(const char* name) { return uikit::color(QString::fromLatin1(name)); }

// `top` drawn over `bottom`.
inline QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + bottom.redF() * (1 - a), top.greenF() * a + bottom.greenF() * (1 - a),
                            top.blueF() * a + bottom.blueF() * (1 - a));
}

inline bool near(const QColor& actual, const QColor& expected, int tolerance = 4) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

#define EXPECT_COLOR(actual, expected)                      \
    EXPECT_PRED3(::browserviews::near, actual, expected, 4) \
        << "actual " << (actual).name().toStdString() << ", expected " << (expected).name().toStdString()

class BrowserViewTest : public ::testing::Test {
protected:
    platform::log::ScopedLogCapture logs;
    platform::crash::ScopedCrashRecorder crashes;
    QTemporaryDir root;
    QString safe, opened;
    SymmetricKey key = SymmetricKey::generate();
    std::shared_ptr<MainPageViewModel> model = std::make_shared<MainPageViewModel>(MainPageViewModel::Services{});
    FakePhone phone;
    std::shared_ptr<FakeBackup> backup = std::make_shared<FakeBackup>();
    std::shared_ptr<FakeInteractor> interactor = std::make_shared<FakeInteractor>();
    std::shared_ptr<FakePanels> panels = std::make_shared<FakePanels>();
    std::shared_ptr<QVariantMap> defaults = std::make_shared<QVariantMap>();
    platform::NotificationCenter notifications;
    std::shared_ptr<SecureFolderController> controller;

    void SetUp() override {
        if (!testsupport::rendersWithOpenGL()) GTEST_SKIP() << "the views render under the test command's Xvfb";
        installLocalization();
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
                auto runner = std::make_shared<FakeRunner>();
                runner->manifest = manifest;
                return runner;
            },
            controllertest::memoryDefaults(defaults),
            []() -> QCoro::Task<std::optional<BackupSize>> { co_return std::nullopt; },
            panels,
            [](const QString&) {},
            storage(),
            opened,
            &notifications,
            std::make_shared<WorkRunner>(true),
        };
        controller = finish(SecureFolderController::create(key, interactor, services));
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
        ASSERT_TRUE(finish(controller->archiveFiles(outsideFile(name, content), key, into)));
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

    QString idOf(const QString& name) const { return shown(name)->id().toString(QUuid::WithoutBraces).toUpper(); }

    std::unique_ptr<ViewHarness> window(QSize size) {
        auto view = std::make_unique<ViewHarness>(size);
        uikit::initialize(view->engine());
        EXPECT_TRUE(view->isExposed());
        return view;
    }

    // The result message of an operation, once the phone has answered.
    bool waitForMessage() {
        return testsupport::waitUntil([&] {
            return model->popupState().kind != PopupState::Kind::waitingForApprove &&
                   model->popupState().kind != PopupState::Kind::none;
        });
    }
};

// A drag of local files from another application, entering the window and dropped at a point.
inline void dropFiles(ViewHarness& view, QPoint windowPoint, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(windowPoint, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(view.window(), &enter);
    QDragMoveEvent move(windowPoint, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(view.window(), &move);
    QDropEvent drop(windowPoint, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(view.window(), &drop);
    view.waitForFrame();
}

inline QPoint centerOf(QQuickItem* item) { return ViewHarness::windowRect(item).center().toPoint(); }

// The visible items under `within` (in the visual tree) with that objectName, top to bottom.
inline void collectNamed(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        if (child->objectName() == name) found << child;
        collectNamed(child, name, found);
    }
}
inline QList<QQuickItem*> itemsNamed(QQuickItem* within, const QString& name) {
    QList<QQuickItem*> found;
    collectNamed(within, name, found);
    std::stable_sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
        return ViewHarness::windowRect(a).top() < ViewHarness::windowRect(b).top();
    });
    return found;
}
// The texts of those items, top to bottom.
inline QStringList textsNamed(QQuickItem* within, const QString& name, const char* property = "text") {
    QStringList texts;
    for (QQuickItem* item : itemsNamed(within, name)) texts << item->property(property).toString();
    return texts;
}

}  // namespace browserviews
