#pragma once
// The main page as the user sees it, for the view suites: the real main page reducer (backup,
// device access, hints, folder, connection) against the development backend's account, a real
// safe on disk opened by the real secure-folder controller under the view model the screens show,
// and the real QML screens in a window. Doubles stand only for the phone (it answers with the
// safe's key or declines), for Drive and the backup figures (the backend), and, where a test says
// so, for the message bus that carries logind.

#include <QDir>
#include <QMimeData>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>

#include "common/uikit/UiKit.h"
#include "main-app/browser/ItemListModel.h"
#include "main-app/localization/Localization.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/mainscreen/MainPageFactory.h"
#include "main-app/mainscreen/MainPageReducer.h"
#include "main-app/mainscreen/SleepWatcher.h"
#include "main-app/mainscreen/views/MainPageRefactoredView.h"
#include "main-app/mainscreen/views/MainScreenUnlockedContentView.h"
#include "main-app/mainscreen/views/MainScreenUnlockedView.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "main-app/welcome/WelcomeInteractor.h"
#include "platform/store/Store.h"
#include "tests/main-app/management/ManagementTestSupport.h"
#include "tests/main-app/safe/controller/ControllerDoubles.h"
#include "tests/support/TestSupport.h"
#include "tests/support/views/ViewHarness.h"

namespace mainscreentest {

using cindral::LockState;
using platform::crypto::SymmetricKey;

// The phone: gives the safe's key, declines, or holds a request until the test answers.
class KeyPhone {
public:
    enum class Mode { approve, decline, hold };
    Mode mode = Mode::approve;
    SymmetricKey key;
    std::vector<cindral::CindralMessageType> asked;

    cindral::ClientConnection connection() {
        return {[this](cindral::CindralMessageType kind) { return requestKey(kind); }};
    }
    std::size_t waiting() const { return held_.size(); }
    void answer(bool approved) {
        auto pending = held_.front();
        held_.pop_front();
        pending.resolve(approved);
    }

private:
    QCoro::Task<std::optional<SymmetricKey>> requestKey(cindral::CindralMessageType kind) {
        asked.push_back(kind);
        bool approved = mode == Mode::approve;
        if (mode == Mode::hold) {
            common::Pending<bool> pending;
            held_.push_back(pending);
            approved = co_await pending;
        }
        if (!approved) co_return std::nullopt;
        std::optional<SymmetricKey> answer = key;
        co_return answer;
    }
    std::deque<common::Pending<bool>> held_;
};

class MainScreenTest : public managementtest::ManagementTest {
protected:
    void SetUp() override {
        if (!testsupport::rendersWithOpenGL()) GTEST_SKIP() << "the main screen renders under the test command's Xvfb";
        ManagementTest::SetUp();
        ASSERT_TRUE(root.isValid());
        safe = root.filePath("safe");
        opened = root.filePath("opened");
        QDir().mkpath(safe);
        backup->userDirectory = safe;
        keyPhone.key = key;
        interactor = std::make_shared<cindral::WelcomeInteractor>(cindral::WelcomeInteractor::Services{
            keyPhone.connection(), users(), defaults, [] {},
            []() -> QCoro::Task<std::optional<platform::crash::ReportedError>> { co_return std::nullopt; }});
    }

    cindral::SafeStorage storage() const {
        return cindral::SafeStorage::withDirectory([dir = safe]() -> std::optional<QString> { return dir; });
    }

    cindral::SecureFolderController::Services controllerServices() {
        return cindral::SecureFolderController::Services{
            viewModel,
            keyPhone.connection(),
            backup,
            [](cindral::SecureFolderManifestPtr manifest, SymmetricKey) {
                auto runner = std::make_shared<controllertest::FakeRunner>();
                runner->manifest = manifest;
                return runner;
            },
            controllertest::memoryDefaults(std::make_shared<QVariantMap>()),
            [this]() -> QCoro::Task<std::optional<cindral::BackupSize>> { co_return backupSize; },
            panels,
            [](const QString&) {},
            storage(),
            opened,
            &notifications,
            std::make_shared<cindral::WorkRunner>(true),
        };
    }

    // A safe on disk holding these files (name -> content) and folders.
    void writeSafe(const QMap<QString, QByteArray>& files, const QStringList& folders) {
        ASSERT_TRUE(storage().writeManifest(*cindral::SecureFolderManifest::make(), key));
        auto model = std::make_shared<cindral::MainPageViewModel>(cindral::MainPageViewModel::Services{});
        auto services = controllerServices();
        services.model = model;
        auto controller = controllertest::finish(
            cindral::SecureFolderController::create(key, std::make_shared<controllertest::FakeInteractor>(), services));
        for (auto it = files.begin(); it != files.end(); ++it) {
            const QString source = sourceFile(it.key(), it.value());
            ASSERT_TRUE(controllertest::finish(controller->archiveFiles(source, key, nullptr)));
        }
        for (const QString& folder : folders) ASSERT_TRUE(controller->createFolder(folder, nullptr));
    }

    // A file outside the safe, as the desktop has it.
    QString sourceFile(const QString& name, const QByteArray& content) {
        const QString path = root.filePath("desktop/" + name);
        controllertest::writeFile(path, content);
        return path;
    }

    cindral::MainScreenServices services() {
        cindral::MainScreenServices s;
        s.requestKey = [this](cindral::CindralMessageType kind) { return keyPhone.connection().requestKey(kind); };
        s.userKeychain = users();
        s.deviceKeychain = platform::Dependencies::get<cindral::DeviceKeychainKey>();
        s.makeController = [this](SymmetricKey openWith, std::shared_ptr<cindral::WelcomeInteractor> entry)
            -> QCoro::Task<std::shared_ptr<cindral::SecureFolderController>> {
            auto made = controllerServices();
            if (adjustController) adjustController(made);
            auto creating = cindral::SecureFolderController::create(std::move(openWith), entry, made);
            std::shared_ptr<cindral::SecureFolderController> controller = co_await std::move(creating);
            ++controllersMade;
            co_return controller;
        };
        s.viewModel = viewModel;
        s.makeSleepWatcher = makeSleepWatcher;
        s.importPanel = cindral::liveImportPanel();
        s.clock = clock;
        s.reportMessage = [this](const QString& message) { reported << message; };
        s.notifications = &notifications;
        return s;
    }

    // The main page in a window of the main window's least size, the safe opened with the key
    // the interactor holds.
    void showMainPage() {
        interactor->setKey(key);
        store = std::make_unique<platform::store::Store<cindral::MainPageReducer>>(
            cindral::MainPageFactory::makeMainPageState(cindral::UserReducer::State{}, defaults),
            cindral::MainPageReducer::live());
        view = std::make_unique<testsupport::ViewHarness>(QSize(1062, 635));
        uikit::initialize(view->engine());
        cindral::installLocalization();
        page = std::make_unique<cindral::MainPageRefactoredView>(store->view(), interactor, services());
        ASSERT_TRUE(view->load("import Cindral.MainScreen\nMainPage {}\n",
                               {{QStringLiteral("model"), QVariant::fromValue<QObject*>(page.get())}}));
        ASSERT_TRUE(testsupport::waitUntil([&] { return lockState() == LockState::unlocked; }, std::chrono::seconds(20)));
    }

    // A run after the first: the first-use hints start hidden.
    void secondRun() { storeDefault(QStringLiteral("tooltip"), true); }

    LockState lockState() const { return store->state().device.lockState; }
    cindral::MainScreenUnlockedView* window() const { return page->unlockedScreen(); }
    int rows() const { return viewModel->itemList()->rowCount(); }

    // Puts the pointer on a row until its more button shows. The list may still be settling when
    // the row first exists, so the pointer leaves and comes back each time round.
    bool pointAt(QQuickItem* row) {
        return testsupport::waitUntil([&] {
            view->unhover();
            view->hover(row);
            return view->find("rowMoreButton")->isVisible();
        });
    }

    // A drop on the list below its rows, into the open folder.
    void dropOnList(const QStringList& paths) {
        QQuickItem* list = view->find("fileListView");
        drop(paths, list, QPointF(list->width() / 2, list->height() - 10));
    }

    // Drops local files on the window at a point of an item (its centre by default), as a drag
    // from the desktop ends.
    void drop(const QStringList& paths, QQuickItem* onto, std::optional<QPointF> itemPoint = std::nullopt) {
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        QMimeData mime;
        mime.setUrls(urls);
        const QRectF area = testsupport::ViewHarness::windowRect(onto);
        const QPointF at = itemPoint ? area.topLeft() + *itemPoint : area.center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->window(), &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->window(), &move);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->window(), &dropped);
    }

    // What the safe's manifest on disk lists, by name.
    QStringList namesOnDisk() const {
        auto read = storage().readManifest(key);
        EXPECT_TRUE(read);
        QStringList names;
        if (read)
            for (const auto& item : (*read)->items()) names << item->name();
        names.sort();
        return names;
    }

    QTemporaryDir root;
    QString safe, opened;
    SymmetricKey key = SymmetricKey::generate();
    KeyPhone keyPhone;
    std::shared_ptr<controllertest::FakeBackup> backup = std::make_shared<controllertest::FakeBackup>();
    // The save and folder panels of downloads: cancelled unless a test chooses a place.
    std::shared_ptr<controllertest::FakePanels> panels = std::make_shared<controllertest::FakePanels>();
    std::optional<cindral::BackupSize> backupSize = cindral::BackupSize{0, 1'000'000'000, {}};
    std::shared_ptr<cindral::MainPageViewModel> viewModel =
        std::make_shared<cindral::MainPageViewModel>(cindral::MainPageViewModel::Services{});
    std::shared_ptr<platform::store::TestClock> clock = std::make_shared<platform::store::TestClock>();
    std::function<std::unique_ptr<cindral::SleepWatcher>()> makeSleepWatcher;
    std::shared_ptr<cindral::WelcomeInteractor> interactor;
    // Destroyed in the reverse order: the window first, then the page's C++ side, then the store.
    std::unique_ptr<platform::store::Store<cindral::MainPageReducer>> store;
    std::unique_ptr<cindral::MainPageRefactoredView> page;
    std::unique_ptr<testsupport::ViewHarness> view;
    QStringList reported;
    int controllersMade = 0;
    // Changes the services of the controllers the main page opens (none: the doubles above).
    std::function<void(cindral::SecureFolderController::Services&)> adjustController;
};

}  // namespace mainscreentest
