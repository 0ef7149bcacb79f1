// The main page over a real safe, through its real screens: the safe's items listed, files
// dropped from the desktop imported (into the open folder, or into the folder row they fall on),
// the name and room checks, the upload menu with the real file dialog, the lock button and the
// unlock from the lock view, the machine going to sleep on a bus of the test's own, the status
// message's 5 seconds, the menus and alerts. Each state is written to screenshots/main/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPointer>
#include <cstdlib>
#include <ctime>

#include "common/uikit/Colors.h"
#include "common/uikit/Kit.h"
#include "common/utils/TextFormat.h"
#include "main-app/backup/BackupController.h"
#include "main-app/backup/BackupService.h"
#include "main-app/backup/BackupWorkLock.h"
#include "main-app/backup/DriveBackupStore.h"
#include "main-app/management/StorageViewModel.h"
#include "main-app/mainscreen/views/SystemTimeZone.h"
#include "main-app/mainscreen/views/MainScreenUnlockedLeftPanelView.h"
#include "tests/main-app/mainscreen/FakeLogind.h"
#include "tests/main-app/mainscreen/MainScreenTestSupport.h"

namespace main_screen_view_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using namespace std::chrono_literals;
using mainscreentest::MainScreenTest;

namespace {

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// The item is drawn: it and every item above it are visible and fully opaque.
bool drawnFully(const QQuickItem* item) {
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (!at->isVisible() || at->opacity() < 1) return false;
    return true;
}

// Every item under `root` in the visual tree whose objectName is `name`.
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name) found << child;
        found << itemsNamed(child, name);
    }
    return found;
}

// A modal card as the user reads it: the named texts and buttons lie wholly inside the card
// (texts as far as their lines reach), those of `centred` centred on it, and the detail's lines
// are 1.5 points apart.
void expectCardLayout(QQuickItem* card, const QStringList& centred, const QStringList& inside, QQuickItem* detail) {
    ASSERT_NE(card, nullptr);
    const QRectF cardRect = testsupport::ViewHarness::windowRect(card);
    for (const QString& name : centred + inside) {
        SCOPED_TRACE(name.toStdString());
        const QList<QQuickItem*> named = itemsNamed(card, name);
        ASSERT_EQ(named.size(), 1);
        QQuickItem* item = named.front();
        QRectF rect = testsupport::ViewHarness::windowRect(item);
        if (item->property("contentWidth").isValid()) {
            const qreal drawn = std::max(item->property("contentWidth").toReal(), rect.width());
            rect = QRectF(rect.center().x() - drawn / 2, rect.y(), drawn, rect.height());
        }
        EXPECT_TRUE(cardRect.contains(rect)) << "card " << cardRect.x() << "," << cardRect.y() << " "
                                             << cardRect.width() << "x" << cardRect.height() << ", item " << rect.x()
                                             << "," << rect.y() << " " << rect.width() << "x" << rect.height();
        if (centred.contains(name)) {
            EXPECT_NEAR(rect.center().x(), cardRect.center().x(), 1.0);
        }
    }
    ASSERT_NE(detail, nullptr);
    const int lines = detail->property("lineCount").toInt();
    ASSERT_GE(lines, 2) << "the detail wraps";
    const QFontMetricsF metrics(detail->property("font").value<QFont>());
    const qreal textHeight = detail->property("contentHeight").toReal();
    EXPECT_NEAR(textHeight / lines, metrics.height() + 1.5, 0.5) << "lines " << lines << ", height " << textHeight;
}

// The process's time zone for a while (as the system's date settings change it); the old one back
// at the end.
class ProcessTimeZone {
public:
    explicit ProcessTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) previous_ = std::string(old);
        set(zone);
    }
    ~ProcessTimeZone() {
        if (previous_) setenv("TZ", previous_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    void set(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

// How many pixels of an item, as drawn, lean clearly to red, to green or to blue.
struct Hues {
    int red = 0, green = 0, blue = 0;
};
Hues huesOf(const QImage& image, QQuickItem* item) {
    Hues hues;
    const QRect area = testsupport::ViewHarness::windowRect(item).toAlignedRect() & image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > c.green() + 60 && c.red() > c.blue() + 60)
                ++hues.red;
            else if (c.green() > c.red() + 40 && c.green() > c.blue() + 40)
                ++hues.green;
            else if (c.blue() > c.red() + 60 && c.blue() > c.green() + 30)
                ++hues.blue;
        }
    return hues;
}

bool sameColour(const QColor& a, const QColor& b, int tolerance = 24) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// The coloured line along the foot of a rounded card: the tint in the middle of its width, none in
// the card's bottom corners, which its rounding cuts away.
void expectLineFollowsCorners(const QImage& image, QQuickItem* card, const QColor& tint) {
    const QRectF rect = testsupport::ViewHarness::windowRect(card);
    auto at = [&](qreal x, qreal y) { return image.pixelColor(QPoint(int(rect.left() + x), int(rect.top() + y))); };
    const qreal foot = rect.height() - 1.5;
    EXPECT_TRUE(sameColour(at(rect.width() / 2, foot), tint)) << at(rect.width() / 2, foot).name().toStdString();
    for (const qreal x : {0.5, rect.width() - 1.5}) {
        SCOPED_TRACE(x);
        EXPECT_FALSE(sameColour(at(x, foot), tint, 60)) << at(x, foot).name().toStdString();
    }
}

QFileDialog* shownFileDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) return dialog;
    return nullptr;
}

TEST_F(MainScreenTest, ListsTheSafeImportsTwoDroppedFilesAndLocksWithTheLockButton) {
    writeSafe({{"Report.pdf", QByteArray(1536, 'r')}, {"notes.txt", "hello"}}, {"Photos"});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 3 && view->find("itemRow-Report.pdf"); }));
    EXPECT_EQ(controllersMade, 1);
    EXPECT_NE(page->controller(), nullptr);
    // The first run shows the three hints.
    EXPECT_EQ(store->state().tooltip, (ToolTipReducer::State{true, true, true}));
    ASSERT_TRUE(view->find("uploadTooltip") && view->find("lockTooltip") && view->find("backupTooltip"));
    view->capture("main/unlocked-first-run.png");

    const QString a = sourceFile("a.txt", "first");
    const QString b = sourceFile("b.txt", "second one");
    dropOnList({a, b});
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 5; }));
    EXPECT_EQ(namesOnDisk(), sorted({"Photos", "Report.pdf", "a.txt", "b.txt", "notes.txt"}));
    EXPECT_EQ(viewModel->popupState(), PopupState::successUpload());
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("statusPopup")->isVisible(); }));
    view->capture("main/after-drop.png");

    view->click(view->find("lockButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return lockState() == LockState::locked; }));
    EXPECT_FALSE(interactor->key().has_value());
    EXPECT_EQ(page->controller(), nullptr);
    EXPECT_EQ(viewModel->controller().lock(), nullptr) << "no holder keeps the open safe";
    EXPECT_FALSE(store->state().tooltip.lockTooltipVisible) << "the lock button closes the lock hint";
    EXPECT_TRUE(store->state().tooltip.uploadTooltipVisible);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("LockView") && !view->find("MainScreenUnlocked"); }));
    view->capture("main/locked.png");
}

TEST_F(MainScreenTest, UnlockingFromTheLockViewAsksThePhoneAndOpensTheSafeAgain) {
    writeSafe({{"notes.txt", "hello"}}, {});
    showMainPage();
    view->click(view->find("lockButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("unlockButton") != nullptr; }));

    keyPhone.mode = mainscreentest::KeyPhone::Mode::hold;
    view->click(view->find("unlockButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return keyPhone.waiting() == 1; }));
    EXPECT_EQ(lockState(), LockState::unlocking);
    EXPECT_EQ(keyPhone.asked.back(), CindralMessageType::unlock);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("lockProgress")->isVisible(); }));
    view->capture("main/unlocking.png");

    keyPhone.answer(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return lockState() == LockState::unlocked && rows() == 1; }));
    EXPECT_EQ(controllersMade, 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("MainScreenUnlocked") != nullptr; }));
    EXPECT_TRUE(window()->timeManager()->isRunning()) << "the new session counts down from its start";

    // The phone declines: the safe stays locked, without a key.
    view->click(view->find("lockButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("unlockButton") != nullptr; }));
    keyPhone.mode = mainscreentest::KeyPhone::Mode::decline;
    view->click(view->find("unlockButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return lockState() == LockState::locked && keyPhone.asked.size() == 2; }));
    EXPECT_FALSE(interactor->key().has_value());
    EXPECT_EQ(controllersMade, 2);
}

TEST_F(MainScreenTest, PrepareForSleepLocksTheSafeBeforeTheInhibitorIsReleased) {
    mainscreentest::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    mainscreentest::FakeLogind logind(bus.connect(QStringLiteral("logind")));
    ASSERT_TRUE(logind.isRegistered());
    int watchers = 0;
    makeSleepWatcher = [&] {
        return std::make_unique<SleepWatcher>(bus.connect(QStringLiteral("app-%1").arg(++watchers)));
    };
    writeSafe({{"notes.txt", "hello"}}, {});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return logind.heldInhibitors() == 1; }));

    bool lockedAtRelease = false;
    logind.onRelease = [&](const mainscreentest::FakeLogind::Inhibitor&) {
        lockedAtRelease = lockState() == LockState::locked && !interactor->key() && !page->controller();
    };
    logind.emitPrepareForSleep(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return logind.heldInhibitors() == 0; }));
    EXPECT_TRUE(lockedAtRelease) << "the key was still there when the machine was let sleep";
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("LockView") != nullptr; }));

    // The watch went with the unlocked screen: nothing takes an inhibitor after the wake-up.
    logind.emitPrepareForSleep(false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return window() == nullptr; }));
    EXPECT_EQ(watchers, 1);
    EXPECT_EQ(logind.inhibitors().size(), 1u);
}

TEST_F(MainScreenTest, TheSleepWatcherOutlivesTheLockItsSignalStarts) {
    mainscreentest::PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    mainscreentest::FakeLogind logind(bus.connect(QStringLiteral("logind")));
    ASSERT_TRUE(logind.isRegistered());
    makeSleepWatcher = [&] { return std::make_unique<SleepWatcher>(bus.connect(QStringLiteral("app"))); };
    writeSafe({{"notes.txt", "hello"}}, {});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return logind.heldInhibitors() == 1; }));

    // The lock takes the unlocked screen away inside the watcher's own signal. The watcher must
    // still be there when the screen's handler returns: a handler connected after the screen's
    // still runs, and only then does the watcher go.
    QPointer<SleepWatcher> watcher = window()->sleepWatcher();
    ASSERT_TRUE(watcher);
    bool watcherThereAfterTheLock = false;
    QObject::connect(watcher.data(), &SleepWatcher::aboutToSleep, watcher.data(), [&] {
        watcherThereAfterTheLock = lockState() == LockState::locked;
    });
    logind.emitPrepareForSleep(true);
    ASSERT_TRUE(testsupport::waitUntil([&] { return logind.heldInhibitors() == 0; }));
    EXPECT_TRUE(watcherThereAfterTheLock);
    EXPECT_EQ(lockState(), LockState::locked);
    EXPECT_FALSE(interactor->key().has_value());
    EXPECT_TRUE(testsupport::waitUntil([&] { return watcher.isNull(); })) << "the watcher went with the screen";
}

TEST_F(MainScreenTest, TheWindowGoingAwayLocksTheSafe) {
    writeSafe({{"notes.txt", "hello"}}, {});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 1; }));
    view->window()->hide();
    ASSERT_TRUE(testsupport::waitUntil([&] { return lockState() == LockState::locked; }));
    EXPECT_FALSE(interactor->key().has_value());
    EXPECT_EQ(page->controller(), nullptr);
}

TEST_F(MainScreenTest, ANewerStatusMessageGetsItsOwnFiveSeconds) {
    // A later run: no first-use hint covers the list or the messages.
    secondRun();
    writeSafe({{"notes.txt", "hello"}, {"Report.pdf", QByteArray(1536, 'r')}}, {"Photos"});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 3 && view->find("itemRow-notes.txt"); }));
    EXPECT_EQ(store->state().tooltip, (ToolTipReducer::State{false, false, false}));
    view->capture("main/list.png");
    // Each message: its icon in the message's colour (none for a failure), and the coloured line
    // along its foot, which follows the capsule's rounded ends.
    QQuickItem* popup = view->find("statusPopup");
    QQuickItem* icon = view->find("statusIcon");
    viewModel->setPopupState(PopupState::successUpload());
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup->isVisible(); }));
    QImage image = view->capture("main/status-success.png");
    EXPECT_EQ(icon->property("source").toUrl(), uikit::Kit::image("upload_success"));
    Hues hues = huesOf(image, icon);
    EXPECT_GT(hues.green, 0);
    EXPECT_EQ(hues.red + hues.blue, 0);
    expectLineFollowsCorners(image, popup, uikit::color("lightGreen"));
    // One picture for one image name, whichever screen shows it.
    for (const char* name : {"upload_success.svg", "upload_close.svg", "upload_feild.svg"}) {
        QStringList found;
        QDirIterator resources(":/", QDirIterator::Subdirectories);
        while (resources.hasNext())
            if (const QString path = resources.next(); QFileInfo(path).fileName() == name) found << path;
        EXPECT_EQ(found.size(), 1) << name << ": " << found.join(", ").toStdString();
    }

    viewModel->setPopupState(PopupState::waitingForApprove());
    ASSERT_TRUE(testsupport::waitUntil([&] { return popup->isVisible(); }));
    image = view->capture("main/status-waiting.png");
    EXPECT_EQ(icon->property("source").toUrl(), uikit::Kit::image("upload_feild"));
    hues = huesOf(image, icon);
    EXPECT_GT(hues.blue, 0) << "the waiting message's icon is in its blue";
    EXPECT_EQ(hues.red + hues.green, 0);
    expectLineFollowsCorners(image, popup, window()->contentArea()->popupColor());
    clock->advance(3s);
    viewModel->setPopupState(PopupState::failedUpload());
    clock->advance(2s);
    EXPECT_EQ(viewModel->popupState(), PopupState::failedUpload()) << "the older message's time ended the newer one";
    image = view->capture("main/status-failed.png");
    EXPECT_FALSE(icon->isVisible());
    expectLineFollowsCorners(image, popup, uikit::color("red"));
    clock->advance(3s);
    EXPECT_EQ(viewModel->popupState(), PopupState::none());
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->find("statusPopup")->isVisible(); }));
}

TEST_F(MainScreenTest, TheUploadMenuImportsWhatTheFileDialogChose) {
    writeSafe({{"notes.txt", "hello"}}, {});
    showMainPage();
    // The upload button's label: its image, the text and the arrow, one spacing apart.
    QQuickItem* upload = view->find("uploadButton");
    QQuickItem *image = nullptr, *text = itemsNamed(upload, "buttonText").value(0), *arrow = nullptr;
    for (QQuickItem* each : itemsNamed(upload, "buttonIcon") + itemsNamed(upload, "buttonTrailingIcon") +
                                itemsNamed(upload, "uploadArrow")) {
        const QString file = each->property("source").toUrl().fileName();
        if (file == "upload.svg") image = each;
        if (file == "arrow_down_white.svg") arrow = each;
    }
    ASSERT_TRUE(image && text && arrow);
    const QRectF textRect = testsupport::ViewHarness::windowRect(text);
    const QString label = text->property("text").toString();
    EXPECT_EQ(label.trimmed(), "Upload");
    const qreal textEnd =
        textRect.left() + QFontMetricsF(text->property("font").value<QFont>()).horizontalAdvance(label.trimmed());
    EXPECT_NEAR(textRect.left() - testsupport::ViewHarness::windowRect(image).right(), 8, 0.5);
    EXPECT_NEAR(testsupport::ViewHarness::windowRect(arrow).left() - textEnd, 8, 0.5);

    view->click(view->find("uploadButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("uploadMenu") != nullptr; }));
    EXPECT_FALSE(store->state().tooltip.uploadTooltipVisible) << "the upload button closes its hint";
    // Pictured once the hint has faded out.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->find("uploadTooltip")->isVisible(); }));
    view->capture("main/upload-menu.png");

    // A click elsewhere in the window closes the menu.
    view->click(view->find("contentArea"), QPointF(600, 400));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("uploadMenu") == nullptr; }));

    const QString chosen = sourceFile("from-dialog.txt", "picked");
    // Qt's own dialog, which the test can fill in, rather than the desktop's.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    view->click(view->find("uploadButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("uploadFilesButton") != nullptr; }));
    view->click(view->find("uploadFilesButton"));
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (dialog = shownFileDialog()) != nullptr; }));
    EXPECT_EQ(dialog->windowTitle(), "Choose a file");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    // Typed into the name field, as a user who knows the file's path does.
    dialog->setDirectory(QFileInfo(chosen).absolutePath());
    auto* nameField = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nameField, nullptr);
    nameField->setText(QFileInfo(chosen).fileName());
    ASSERT_EQ(dialog->selectedFiles(), QStringList{chosen});
    QMetaObject::invokeMethod(dialog, "accept");
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 2; }));
    EXPECT_EQ(namesOnDisk(), sorted({"from-dialog.txt", "notes.txt"}));

    // Cancelled: nothing happens, not even the message goes.
    view->click(view->find("uploadButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("uploadFolderButton") != nullptr; }));
    view->click(view->find("uploadFolderButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return (dialog = shownFileDialog()) != nullptr; }));
    EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
    dialog->reject();
    ASSERT_TRUE(testsupport::waitUntil([&] { return shownFileDialog() == nullptr; }));
    EXPECT_EQ(viewModel->popupState(), PopupState::successUpload());
}

TEST_F(MainScreenTest, NamesAreCheckedAgainstTheFolderTheItemsGoInto) {
    writeSafe({{"Report.pdf", "old"}}, {"Photos"});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("itemRow-Photos") != nullptr; }));

    // The same name in another letter case, dropped on the list: the replace alert, nothing stored.
    dropOnList({sourceFile("report.PDF", "new")});
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("replaceAlert") != nullptr; }));
    EXPECT_TRUE(window()->isInReplaceingState());
    QQuickItem* replaceCard = view->find("replaceAlert")->findChild<QQuickItem*>("alertCard");
    ASSERT_NE(replaceCard, nullptr);
    EXPECT_EQ(replaceCard->size(), QSizeF(324, 220));
    expectCardLayout(replaceCard, {"replaceTitle", "replaceDetail", "replaceNoAvailable"},
                     {"alertCancelButton", "alertConfirmButton"}, view->find("replaceDetail"));
    view->capture("main/replace-alert.png");
    view->click(view->find("alertCancelButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("replaceAlert") == nullptr; }));
    EXPECT_EQ(namesOnDisk(), sorted({"Photos", "Report.pdf"}));

    // A folder of a name the open folder has: the duplicate message.
    const QString photos = root.filePath("desktop/photos");
    controllertest::writeFile(photos + "/beach.jpg", "sand");
    dropOnList({photos});
    ASSERT_TRUE(testsupport::waitUntil([&] { return viewModel->popupState() == PopupState::folderDuplicaton(); }));
    EXPECT_EQ(namesOnDisk(), sorted({"Photos", "Report.pdf"}));

    // The same file dropped on the Photos row goes into Photos, where no such name is yet.
    drop({sourceFile("report.PDF", "new")}, view->find("itemRow-Photos"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return namesOnDisk().size() == 3; }));
    const auto photosFolder = viewModel->allFolders().front();
    const auto inside = viewModel->childrenOf(photosFolder->id());
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside.front()->name(), "report.PDF");

    // Dropped on the Photos row once more, in yet another letter case, from the top level: Photos
    // holds the name now, so the replace alert comes for Photos; confirmed, the file in Photos is
    // replaced and the one at the top level stays.
    viewModel->openFolder(nullptr, false);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("itemRow-Photos") != nullptr; }));
    viewModel->setPopupState(PopupState::none());
    drop({sourceFile("Report.PDF", "newer")}, view->find("itemRow-Photos"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("replaceAlert") != nullptr; }))
        << "message: " << viewModel->popupMessage().toStdString();
    EXPECT_EQ(viewModel->popupState(), PopupState::none());
    EXPECT_EQ(namesOnDisk(), sorted({"Photos", "Report.pdf", "report.PDF"}));
    view->click(view->find("alertConfirmButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return viewModel->popupState().kind == PopupState::Kind::fileReplaced; }))
        << "message: " << viewModel->popupMessage().toStdString();
    EXPECT_EQ(namesOnDisk(), sorted({"Photos", "Report.pdf", "Report.PDF"}));
    const auto replaced = viewModel->childrenOf(photosFolder->id());
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced.front()->name(), "Report.PDF");
    EXPECT_EQ(viewModel->childrenOf(std::nullopt).size(), 2u) << "the top level keeps Photos and Report.pdf";
}

TEST_F(MainScreenTest, ANameWrittenWithItsAccentsComposedIsTheSameName) {
    // Stored decomposed (a letter, then its accent); dropped composed, as another program wrote it.
    const QString storedFile = QString::fromUtf8("re\u0301sume\u0301.txt"), storedFolder = QString::fromUtf8("Cafe\u0301");
    writeSafe({{storedFile, "old"}}, {storedFolder});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 2; }));

    dropOnList({sourceFile(QString::fromUtf8("r\u00e9sum\u00e9.txt"), "new")});
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("replaceAlert") != nullptr; }));
    view->click(view->find("alertCancelButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("replaceAlert") == nullptr; }));

    const QString folder = root.filePath(QString::fromUtf8("desktop/caf\u00e9"));
    controllertest::writeFile(folder + "/menu.txt", "soup");
    dropOnList({folder});
    ASSERT_TRUE(testsupport::waitUntil([&] { return viewModel->popupState() == PopupState::folderDuplicaton(); }));
    EXPECT_EQ(namesOnDisk(), sorted({storedFolder, storedFile}));
}

TEST_F(MainScreenTest, ItemsThatDoNotFitOpenTheStorageLimitAlert) {
    // A later run, without the first-use hints over the rows.
    secondRun();
    // The room left is the capacity less what the safe's files take (nothing yet).
    backupSize = BackupSize{0, 16, {}};
    writeSafe({}, {});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("emptyView") != nullptr; }));
    view->capture("main/empty-safe.png");
    drop({sourceFile("big.bin", QByteArray(64, 'x'))}, view->find("emptyView"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("storageLimitAlert") != nullptr; }));
    EXPECT_TRUE(window()->isPopupShown());
    view->capture("main/storage-limit.png");
    expectCardLayout(view->find("storageLimitCard"), {"storageLimitTitle", "storageLimitDetail", "storageLimitOk"}, {},
                     view->find("storageLimitDetail"));
    view->click(view->find("storageLimitOk"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("storageLimitAlert") == nullptr; }));
    EXPECT_FALSE(window()->isPopupShown()) << "OK leaves no popup shown";
    EXPECT_TRUE(namesOnDisk().isEmpty());

    // What fits goes in; the empty-safe screen gives way to the list, whose rows answer the
    // pointer again: the checkbox, the more button and the hover colour.
    drop({sourceFile("small.txt", "tiny")}, view->find("emptyView"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 1 && view->find("itemRow-small.txt"); }));
    QQuickItem* row = view->find("itemRow-small.txt");
    ASSERT_TRUE(pointAt(row));
    EXPECT_TRUE(view->find("rowCheckbox")->isVisible());
    EXPECT_EQ(row->property("color").value<QColor>(), uikit::color("offWhite"));
    view->capture("main/row-hovered-after-storage-limit.png");
}

TEST_F(MainScreenTest, TheProfileMenuLeadsToTheLogoutConfirmation) {
    writeSafe({{"notes.txt", "hello"}}, {});
    showMainPage();
    view->click(view->find("avatarButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("profileMenu") != nullptr; }));
    view->capture("main/profile-menu.png");
    view->click(view->find("logoutButton"));
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return view->find("profileMenu") == nullptr && store->state().device.customAlert.isPresented; }));
    EXPECT_FALSE(window()->timeManager()->isRunning()) << "the logout item stops the countdown";
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("logoutAlert")->opacity() == 1; }));
    view->capture("main/logout-alert.png");
    view->click(view->find("alertCancel"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !store->state().device.customAlert.isPresented; }));
    EXPECT_EQ(lockState(), LockState::unlocked);
}

TEST_F(MainScreenTest, SelectingAndSearchingShowTheSelectionBarAndTheSearchHeader) {
    writeSafe({{"Report.pdf", "r"}, {"notes.txt", "n"}}, {"Photos"});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("itemRow-Report.pdf") != nullptr; }));
    EXPECT_FALSE(window()->contentArea()->isSelectionBarEnabled());
    view->click(view->find("itemRow-Report.pdf"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return window()->contentArea()->isSelectionBarEnabled(); }));
    EXPECT_EQ(viewModel->selectedFiles().size(), 1u);
    view->click(view->find("deleteButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("deleteConfirmation") != nullptr; }));
    view->capture("main/delete-confirmation.png");
    view->click(view->find("deleteConfirmation")->findChild<QQuickItem*>("cancelButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("deleteConfirmation") == nullptr; }));

    // Typed straight into the field: the suites share one display, so the window may not hold
    // the keyboard focus.
    QQuickItem* searchInput = view->find("searchInput");
    view->click(searchInput);
    for (const QChar ch : QStringLiteral("rep")) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (ch.toLatin1() - 'a'), Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(searchInput, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (ch.toLatin1() - 'a'), Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(searchInput, &release);
    }
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("searchHeader")->isVisible() && rows() == 1; }));
    EXPECT_EQ(window()->contentArea()->quotedSearchText(), QStringLiteral("\u201Crep\u201D"));
    view->capture("main/search.png");
}

TEST_F(MainScreenTest, TheLeftPanelsStorageBackupSwitchAndSettingsEntry) {
    backupSize = BackupSize{0, 4 * 1048576, {}};
    writeSafe({{"movie.bin", QByteArray(1048576, 'm')}}, {});
    showMainPage();
    // The size the controller announces for the open safe reaches the storage section.
    StorageViewModel* storage = window()->leftPanel()->storage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return storage->hasBackupSize(); }));
    EXPECT_EQ(storage->backupSize()->capacity, 4u * 1048576);
    EXPECT_GT(storage->backupSize()->size, 0u);
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("usageText")->isVisible(); }));
    EXPECT_TRUE(view->find("usageText")->property("text").toString().endsWith(QStringLiteral(" of 4 MB used")));
    EXPECT_EQ(view->find("usagePercentage")->property("text").toString(), storage->percentageText());
    view->capture("main/storage-section.png");

    // Flipping the switch asks for confirmation over the window and takes the backup hint away;
    // cancelling puts the switch back and closes the card.
    ASSERT_TRUE(store->state().tooltip.backupTooltipVisible);
    view->click(view->find("backupSwitch"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("switchBackupCard") != nullptr; }));
    EXPECT_EQ(store->state().backup.backupState, BackupState::turnOn);
    EXPECT_TRUE(store->state().backup.isBackupEnabled);
    EXPECT_FALSE(store->state().tooltip.backupTooltipVisible);
    EXPECT_EQ(view->find("switchBackupCard")->width(), 345);
    view->capture("main/switch-backup.png");
    view->click(view->find("switchBackupCancel"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("switchBackupCard") == nullptr; }));
    EXPECT_FALSE(store->state().backup.isBackupEnabled);
    EXPECT_FALSE(store->state().backup.backupState.has_value());
    EXPECT_TRUE(reported.contains(QStringLiteral("SwitchBackupView confirm completion: false")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->find("backupTooltip")->isVisible(); }))
        << "the backup hint fades out";

    // The settings entry swaps the content area for the notification settings, each showing over a
    // model of its own; the back title returns to the list.
    QObject* firstModel = nullptr;
    for (int showing = 0; showing < 2; ++showing) {
        SCOPED_TRACE(showing);
        view->click(view->find("settingsEntry"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("notificationSettings") != nullptr; }));
        EXPECT_TRUE(window()->isSettingsTapped());
        EXPECT_FALSE(view->find("fileListView")->isVisible());
        QObject* model = window()->leftPanel()->notificationSettings();
        ASSERT_TRUE(model);
        // Each showing lists the switches.
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("optionalRow_openFile") != nullptr; }));
        if (showing == 0) {
            firstModel = model;
            view->capture("main/notification-settings.png");
            // A change stored: the popup with its icon in green, its line following its corners,
            // with the same "upload_success" image as the content area's message.
            view->click(view->find("optionalRow_openFile"));
            QQuickItem* popup = view->find("settingsPopup");
            ASSERT_TRUE(testsupport::waitUntil([&] { return popup->opacity() == 1.0; }));
            const QImage image = view->capture("main/notification-settings-updated.png");
            expectLineFollowsCorners(image, popup, uikit::color("lightGreen"));
            QQuickItem* icon = view->find("settingsPopupIcon");
            ASSERT_NE(icon, nullptr);
            EXPECT_EQ(icon->property("source").toUrl(), uikit::Kit::image("upload_success"));
            const Hues hues = huesOf(image, icon);
            EXPECT_GT(hues.green, 0);
            EXPECT_EQ(hues.red + hues.blue, 0);
            view->click(view->find("optionalRow_openFile"));  // back as it was
        } else {
            EXPECT_NE(model, firstModel);
        }
        view->click(view->find("settingsBack"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("notificationSettings") == nullptr; }));
        EXPECT_FALSE(window()->isSettingsTapped());
        EXPECT_TRUE(view->find("fileListView")->isVisible());
    }
}

}  // namespace

TEST_F(MainScreenTest, ARenameToAnotherExtensionAsksFirstAndGivesTheWindowBackItsFlags) {
    writeSafe({{"notes.txt", "hello"}}, {});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("itemRow-notes.txt") != nullptr; }));
    // The row's more button opens the list's popup beside it; its rename entry opens the popup.
    ASSERT_TRUE(pointAt(view->find("itemRow-notes.txt")));
    view->click(view->find("rowMoreButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("morePopup")->isVisible(); }));
    EXPECT_TRUE(window()->isPopupShown());
    view->click(view->find("more_rename"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("renameAlertView") != nullptr; }));
    EXPECT_TRUE(window()->isPopupShown());
    window()->renameForm()->setName("notes.md");
    view->click(view->find("saveButton"));

    // The warning takes the popup's place; the window's popup flag stays up meanwhile.
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("changeFileExtensionAlertView") != nullptr; }));
    EXPECT_EQ(view->find("renameAlertView"), nullptr);
    EXPECT_TRUE(window()->isPopupShown());
    view->capture("main/change-extension.png");
    view->click(view->find("yesButton"));

    ASSERT_TRUE(testsupport::waitUntil([&] { return namesOnDisk() == QStringList{"notes.md"}; }));
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("changeFileExtensionAlertView") == nullptr; }));
    EXPECT_FALSE(window()->fileExtensionChanged());
    EXPECT_FALSE(window()->isPopupShown());
    EXPECT_TRUE(window()->isHoverEnabled());
}

TEST_F(MainScreenTest, ASafeTheKeyCannotOpenIsMovedAsideAndTheNoticeSaysWhere) {
    ASSERT_TRUE(storage().writeManifest(*cindral::SecureFolderManifest::make(), platform::crypto::SymmetricKey::generate()));
    showMainPage();
    // Up once the card has come to rest where the alert puts it, fully opaque.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::ViewHarness::alertCardAtRest(view->find("safeNoticeView")); }));
    EXPECT_TRUE(viewModel->safeNoticeText().contains(safe + ".unreadable-")) << viewModel->safeNoticeText().toStdString();
    view->capture("main/safe-notice.png");
    view->click(view->find("safeNoticeButton"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return !viewModel->hasSafeNotice(); }));
    EXPECT_NE(view->find("emptyView"), nullptr) << "a new, empty safe is in its place";
}

// Cindral starts again after a turn-off of the backup that stopped half-way, "isBackupActive" still
// set: the Drive folder is gone, and so are the Google tokens, or not yet. The switch follows the
// tokens, and the main screen's first show brings the flag in line with it before the safe opens,
// so the switch, the flag and the runs agree. Without the tokens backup is off: no run, nothing
// shown as failed, and a manifest lost on the Mac is not looked for in Drive (the safe starts again
// empty, kept aside, as without a backup). With them backup is on, and the next run backs the safe
// up into a new folder.
TEST_F(MainScreenTest, AStartAfterAHalfDoneTurnOffLeavesTheSwitchTheFlagAndTheRunsAgreeing) {
    using backuptest::run;
    using cindral::GoogleDriveService;
    struct Case {
        const char* what;
        bool tokensKept;
        bool manifestLost;
    };
    const Case cases[] = {
        {"the folder and the tokens gone", false, false},
        {"the folder and the tokens gone, the manifest lost on the Mac", false, true},
        {"the folder gone, the tokens kept", true, false},
    };
    GoogleDriveService& drive = GoogleDriveService::shared();  // the program's own, as the switch uses it
    // The safe where the backup and the entry flow find it too.
    ASSERT_TRUE(cindral::SecureFolderService::userDirectory());
    safe = *cindral::SecureFolderService::userDirectory();
    backup->userDirectory = safe;
    adjustController = [&](cindral::SecureFolderController::Services& s) {
        s.backup = std::make_shared<cindral::DriveBackupStore>(&drive);
        s.makeBackupRunner = cindral::backupControllerFactory(&drive);
        s.userDefaults = defaults;
    };
    auto deviceFolders = [&] {
        QStringList ids;
        for (const auto& item : google->driveItems())
            if (item.isFolder() && item.name == QLatin1String(managementtest::thisMac) && !item.trashed) ids << item.id;
        return ids;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.reset();
        page.reset();
        store.reset();
        clearDrive();
        drive.forgetDeviceFolder();
        QDir(safe).removeRecursively();
        QDir().mkpath(safe);
        // Backup was on: the tokens, the flag, this Mac's folder and a safe of one file.
        signInAndStoreTokens();
        {
            GoogleDriveService before;  // the process that was turning backup off
            ASSERT_TRUE(run(cindral::BackupService(&before).prepareDeviceFolder()));
            storeDefault(QStringLiteral("isBackupActive"), true);
            writeSafe({{"notes.txt", "hello"}}, {});
            ASSERT_TRUE(run(before.deleteFolder()));
        }
        if (!c.tokensKept)
            users().updateUser(cindral::User{QStringLiteral("user-1"), true, std::nullopt, std::nullopt});
        if (c.manifestLost) {
            ASSERT_TRUE(QFile::remove(safe + "/manifest.archive"));
        }

        // The new process: its view model, which the switch and the safe share.
        viewModel = std::make_shared<cindral::MainPageViewModel>(cindral::MainPageViewModel::Services{});
        auto model = viewModel;
        scope.set<cindral::MainPageViewModelClientKey>(cindral::MainPageViewModelClient{
            [model] { return model->isBackupActive(); }, [model](bool value) { model->setIsBackupActive(value); },
            [model](cindral::PopupState state) { model->setPopupState(std::move(state)); }});
        showMainPage();
        ASSERT_TRUE(page->controller() && page->controller()->manifest());
        EXPECT_EQ(store->state().backup.isBackupEnabled, c.tokensKept);
        EXPECT_EQ(storedDefaults().value(QStringLiteral("isBackupActive")), QVariant(c.tokensKept));
        EXPECT_EQ(viewModel->isBackupActive(), c.tokensKept);
        EXPECT_FALSE(page->controller()->hasStartError()) << page->controller()->startErrorText().toStdString();
        EXPECT_EQ(page->controller()->movedAsideFolder().isEmpty(), !c.manifestLost);
        const int files = c.manifestLost ? 0 : 1;
        ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == files; }));

        // A change asks for a run.
        auto runner = std::dynamic_pointer_cast<cindral::BackupController>(page->controller()->backupController());
        ASSERT_TRUE(runner);
        ASSERT_TRUE(run(page->controller()->archiveFiles(sourceFile("later.txt", "later"), key, nullptr)));
        EXPECT_EQ(runner->isBackuping(), c.tokensKept) << "a run starts exactly while backup is on";
        ASSERT_TRUE(testsupport::waitUntil(
            [&] { return !runner->isBackuping() && !cindral::BackupWorkLock::shared().isLocked(); },
            std::chrono::seconds(30)));
        EXPECT_NE(viewModel->popupState(), cindral::PopupState::failed());
        const QStringList folders = deviceFolders();
        if (!c.tokensKept) {
            EXPECT_TRUE(folders.isEmpty()) << "backup is off: no folder is made";
            continue;
        }
        ASSERT_EQ(folders.size(), 1) << "the next run made this Mac's folder anew";
        QStringList held;
        for (const auto& item : google->driveItems())
            if (item.parents.contains(folders.first()) && !item.trashed) held << item.name;
        for (const auto& entry : page->controller()->manifest()->items())
            EXPECT_TRUE(held.contains(cindral::SecureFolderService::archiveFileName(entry->id())))
                << entry->name().toStdString();
        EXPECT_TRUE(held.contains(QStringLiteral("manifest.archive")));
    }
}

TEST_F(MainScreenTest, TheLockHintShowsAndClosesWhateverTheSelectionBarsState) {
    writeSafe({}, {});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("emptyView") != nullptr; }));
    QQuickItem* bubble = nullptr;
    auto hintDrawn = [&] {
        bubble = view->find("lockTooltip")->findChild<QQuickItem*>("tooltipBubble");
        return bubble && drawnFully(bubble);
    };
    // An empty safe: the selection bar is transparent and disabled; the hint beside it is shown.
    ASSERT_TRUE(testsupport::waitUntil(hintDrawn));
    view->capture("main/lock-hint-empty-safe.png");

    // A file in the safe and nothing selected: the bar is there but disabled; the hint's cross
    // still closes the hint.
    drop({sourceFile("small.txt", "tiny")}, view->find("emptyView"));
    ASSERT_TRUE(testsupport::waitUntil([&] { return rows() == 1 && view->find("fileListView"); }));
    EXPECT_FALSE(window()->contentArea()->isSelectionBarEnabled());
    ASSERT_TRUE(testsupport::waitUntil(hintDrawn));
    view->capture("main/lock-hint-nothing-selected.png");
    view->click(bubble->findChild<QQuickItem*>("hintClose"));
    EXPECT_FALSE(store->state().tooltip.lockTooltipVisible) << "its cross closes it";
    EXPECT_TRUE(store->state().tooltip.uploadTooltipVisible);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->find("lockTooltip")->isVisible(); }));
}

TEST_F(MainScreenTest, ChoosingAllFilesOrAFolderClosesTheSettings) {
    writeSafe({{"notes.txt", "hello"}}, {"Photos", "Letters"});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("itemRow-Photos") != nullptr; }));
    // The folder tree shown under All files.
    view->click(view->find("treeArrowButton"));
    auto folderName = [&](const QString& name) -> QQuickItem* {
        for (QQuickItem* text : itemsNamed(view->root(), "folderName"))
            if (text->property("text").toString() == name && drawnFully(text)) return text;
        return nullptr;
    };
    ASSERT_TRUE(testsupport::waitUntil([&] { return folderName("Photos") != nullptr; }));
    auto allFilesColour = [&] { return view->find("allFilesBar")->property("color").value<QColor>(); };
    struct Case {
        const char* choice;
        std::function<QQuickItem*()> control;
        bool listsAllFiles;
        const char* before;  // the picture with the settings open
        const char* after;   // the picture once the choice closed them
    };
    const Case cases[] = {
        // All files is already the place shown.
        {"All files", [&] { return view->find("allFilesButton"); }, true, "settings-over-all-files", nullptr},
        {"a folder", [&] { return folderName("Photos"); }, false, "settings-over-a-folder",
         "settings-closed-by-a-folder"},
        // Photos is now the folder shown.
        {"the folder shown", [&] { return folderName("Photos"); }, false, nullptr,
         "settings-closed-by-the-folder-shown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        view->click(view->find("settingsEntry"));
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("optionalRow_openFile") != nullptr; }));
        // Only the settings entry is highlighted, not All files beside it.
        EXPECT_EQ(allFilesColour(), uikit::color("offWhite"));
        if (c.before) view->capture(QStringLiteral("main/%1.png").arg(c.before));

        QQuickItem* control = c.control();
        ASSERT_NE(control, nullptr);
        view->click(control);
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("notificationSettings") == nullptr; }))
            << "choosing closes the settings";
        EXPECT_FALSE(window()->isSettingsTapped());
        ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("fileListView")->isVisible(); }));
        EXPECT_EQ(viewModel->selectedFolder() == nullptr, c.listsAllFiles);
        EXPECT_EQ(allFilesColour() == uikit::color("veryLightGrey"), c.listsAllFiles);
        EXPECT_EQ(view->find("settingsEntry")->property("color").value<QColor>(), uikit::color("offWhite"));
        if (c.after) view->capture(QStringLiteral("main/%1.png").arg(c.after));
    }
}

TEST_F(MainScreenTest, RowsWriteTheirDatesAgainWhenTheTimeZoneChanges) {
    ProcessTimeZone zone("UTC0");
    writeSafe({{"notes.txt", "hello"}}, {});
    showMainPage();
    ASSERT_TRUE(testsupport::waitUntil([&] { return view->find("itemRow-notes.txt") != nullptr; }));
    auto shownDate = [&] {
        return view->find("itemRow-notes.txt")->findChild<QQuickItem*>("rowDate")->property("text").toString();
    };
    const QDateTime created = viewModel->files().front()->created();
    EXPECT_EQ(shownDate(), common::dateTimeText(created));
    const QString inUtc = shownDate();

    // Nine hours further east, with nothing else happening on screen.
    zone.set("JST-9");
    SystemTimeZone::center().post();
    ASSERT_TRUE(testsupport::waitUntil([&] { return shownDate() != inUtc; }));
    EXPECT_EQ(shownDate(), common::dateTimeText(created));
    EXPECT_EQ(created.toLocalTime().offsetFromUtc(), 9 * 3600);
}

}  // namespace main_screen_view_test
