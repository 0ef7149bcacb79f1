// The controller's operations on a real safe: the phone's approval, delete, replace, rename, open
// and save back, exports, and what happens when the manifest cannot be saved.

#include <sys/stat.h>

#include <QFileInfo>
#include <functional>

#include "main-app/safe/Checksum.h"
#include "main-app/safe/format/MyFileManager.h"
#include "tests/main-app/safe/controller/ControllerDoubles.h"
#include "tests/support/TestSupport.h"

namespace controllertest {

namespace controller_operations_test {  // this file's own names, apart from its unity batch's
namespace {

// A safe holding Docs/ with a.txt and Sub/ with b.txt, and c.txt at the root.
class ControllerOperationsTest : public ControllerFixture {
protected:
    // Built in SetUp, so every test starts from the same tree.
    FolderPtr docs, sub;
    SecureFolderItemPtr a, b, c;

    // Folders come first so the imports can go into them; the model is then given the manifest's
    // items, and phone.asked is cleared so the setup's own requests do not count in any test.
    void SetUp() override {
        ControllerFixture::SetUp();
        writeSafe({});
        open();
        docs = makeFolder("Docs");
        sub = makeFolder("Sub", docs);
        a = importFile("a.txt", "alpha", docs);
        b = importFile("b.txt", "beta", sub);
        c = importFile("c.txt", "gamma");
        model->setItems(controller->manifest()->items());
        model->selectedFolder_ = nullptr;
        phone.asked.clear();
    }

    // First item with exactly this name, or nullptr when there is none.
    SecureFolderItemPtr entry(const QString& name) const {
        for (const auto& item : controller->manifest()->items())
            if (item->name() == name) return item;
        return nullptr;
    }

    // Each call decrypts into a new uniquely named file, so several checks in one test cannot read
    // each other's output.
    QByteArray decrypted(const SecureFolderItemPtr& item) {
        const QString out = root.filePath("check-" + QUuid::createUuid().toString(QUuid::WithoutBraces));
        EXPECT_TRUE(MyFileManager::decryptFile(key, archiveOf(item), out, item->name()));
        return readFile(out);
    }

    // Every stored entry as "name|path|parent" in order, to compare memory and disk.
    static QStringList described(const SecureFolderItemList& items) {
        // Example: a.txt gives "a.txt|Docs/a.txt|" followed by Docs's id, and c.txt gives
        // "c.txt|-|-", because a missing path or parent prints as "-".
        QStringList result;
        for (const auto& item : items)
            result << QStringLiteral("%1|%2|%3").arg(item->name(), item->folderPath().value_or("-"),
                                                     item->rootFolderId() ? item->rootFolderId()->toString() : "-");
        return result;
    }
};

TEST_F(ControllerOperationsTest, TheImportedTreeHasItsPathsAndArchives) {
    // Disk and memory agree; a folder's path ends in a slash, a file's ends in its name, and a
    // file at the root has no path.
    EXPECT_EQ(described(onDisk()), described(controller->manifest()->items()));
    EXPECT_EQ(*entry("Sub")->folderPath(), "Docs/Sub/");
    EXPECT_EQ(*a->folderPath(), "Docs/a.txt");
    EXPECT_EQ(*b->folderPath(), "Docs/Sub/b.txt");
    EXPECT_FALSE(c->folderPath());
    EXPECT_EQ(decrypted(b), "beta");
    // The stored CRC is the CRC of the encrypted archive on disk.
    EXPECT_EQ(b->crc(), crc32OfFile(archiveOf(b)));
}

// Hover, selection, dropped and edited files and both panels are all set up front, so every
// operation would reach the disk if the phone approved it.
TEST_F(ControllerOperationsTest, ADeclinedApprovalChangesNothingOnDisk) {
    phone.mode = FakePhone::Mode::decline;
    model->hoveredFile_ = a;
    model->hoveredFolder_ = docs;
    model->selectedFiles_ = {c};
    model->selectedFolders_ = {docs};
    const QString dropped = root.filePath("drop/c.txt");
    writeFile(dropped, "new gamma");
    const QString edited = root.filePath("edited/a.txt");
    writeFile(edited, "edited alpha");
    panels->save = {ExportPanels::Outcome::chosen, outside + "/saved"};
    panels->directory = {ExportPanels::Outcome::chosen, outside};

    struct Case {
        const char* name;
        // Each operation reports a decline in its own way; open returns an engaged false, while
        // the download-target case returns nullopt.
        std::function<bool()> declined;  // runs the operation; true when it reported a declined request
    };
    const std::vector<Case> cases = {
        {"delete hovered", [&] { return !finish(controller->deleteHoveredItem(CindralMessageType::deleteFolder)); }},
        {"delete selection", [&] { return !finish(controller->deleteSelectedItems(CindralMessageType::deleteItems)); }},
        {"replace", [&] { return !finish(controller->uploadFiles(dropped)); }},
        {"open", [&] {
             auto opened = finish(controller->openFile(a, CindralMessageType::openFile));
             return opened && !*opened;
         }},
        {"save changes", [&] { return !finish(controller->saveChanges(edited, a, CindralMessageType::saveChangesToFile)); }},
        {"download folder", [&] { return !finish(controller->downloadItem(docs, nullptr, CindralMessageType::downloadFolder)); }},
        {"download target", [&] {
             return !finish(controller->downloadTarget(nullptr, a, CindralMessageType::downloadFile)).has_value();
         }},
        {"download selection", [&] {
             return finish(controller->downloadSelectedItems(CindralMessageType::downloadItems)) == std::optional<bool>(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Snapshots are taken per case, so one case's failure cannot hide another's.
        const auto safeBefore = snapshot(safe);
        const auto outsideBefore = snapshot(outside);
        const auto memoryBefore = described(controller->manifest()->items());
        const auto asked = phone.asked.size();
        EXPECT_TRUE(c.declined());
        // Exactly one prompt per operation, and nothing happens after the decline.
        EXPECT_EQ(phone.asked.size(), asked + 1);
        EXPECT_EQ(snapshot(safe), safeBefore);
        EXPECT_EQ(snapshot(outside), outsideBefore);
        // The opened-files folder may exist but must stay empty.
        EXPECT_FALSE(QFileInfo::exists(opened) && !QDir(opened).isEmpty());
        EXPECT_EQ(described(controller->manifest()->items()), memoryBefore);
    }
    // No panel was shown, so the approval comes before any choice of location.
    EXPECT_EQ(panels->shown, 0);
    EXPECT_TRUE(openedInApplication.isEmpty());
    // Over all eight cases only one file popup and one items popup appear, carrying nullopt and
    // false respectively.
    EXPECT_EQ(model->fileDownloadPopups, (std::vector<std::optional<bool>>{std::nullopt}));
    EXPECT_EQ(model->itemsDownloadPopups, (std::vector<std::optional<bool>>{false}));
}

// Example: "110" means saveChanges and needToExport on and openFile off, so openFile asks nothing
// and downloadFile asks; absent or unreadable settings ask for everything, and folder, item,
// delete and unlock requests ask whatever the flags say.
TEST_F(ControllerOperationsTest, TheUsersSettingsDecideWhatThePhoneIsAsked) {
    using K = CindralMessageType;
    struct Case {
        const char* settings;  // "absent", "garbage", or the three flags save/export/open
        K kind;
        bool asked;
    };
    const std::vector<Case> cases = {
        {"absent", K::openFile, true},       {"absent", K::downloadFile, true},  {"absent", K::saveChangesToFile, true},
        {"garbage", K::openFile, true},      {"000", K::openFile, false},        {"000", K::downloadFile, false},
        {"000", K::saveChangesToFile, false}, {"000", K::downloadFolder, true},   {"000", K::downloadItems, true},
        {"000", K::deleteFile, true},        {"000", K::unlock, true},           {"110", K::openFile, false},
        {"110", K::downloadFile, true},      {"001", K::saveChangesToFile, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + " " + rawValue(c.kind).toStdString());
        const QString s = QString::fromLatin1(c.settings);
        // The garbage value is cut off in the middle, so it cannot be decoded.
        if (s == "absent") defaults->remove("userSettings");
        else if (s == "garbage") defaults->insert("userSettings", QByteArray("{\"securitySettings\": 3"));
        else setSettings(s[0] == '1', s[1] == '1', s[2] == '1');
        EXPECT_EQ(controller->requiresApproval(c.kind), c.asked);
    }

    // Opening with the setting off asks nothing; a folder download always asks.
    setSettings(true, false, false);
    // Opening with openFile off succeeds without a prompt.
    ASSERT_TRUE(finish(controller->openFile(a, K::openFile)).value());
    EXPECT_TRUE(phone.asked.empty());
    // The default save panel is cancelled, so this fails, but only after the phone has been asked.
    EXPECT_FALSE(finish(controller->downloadItem(docs, nullptr, K::downloadFolder)));  // the panel is cancelled
    EXPECT_EQ(phone.asked, std::vector<K>{K::downloadFolder});
}

// In hold mode the call runs until the phone parks the request, so the selection can be changed
// and the request answered before finish is called.
TEST_F(ControllerOperationsTest, DeletesActOnWhatWasChosenBeforeThePhonesAnswer) {
    phone.mode = FakePhone::Mode::hold;

    model->selectedFiles_ = {c};
    auto selection = controller->deleteSelectedItems(CindralMessageType::deleteItems);
    // The delete must keep using c, the selection at the time of the call.
    model->selectedFiles_ = {a};  // the user moves on while the phone shows the prompt
    phone.answer(true);
    EXPECT_EQ(finish(std::move(selection)), std::optional<bool>(true));
    EXPECT_FALSE(entry("c.txt"));
    EXPECT_TRUE(entry("a.txt"));
    // The model's selection is left as the user changed it.
    EXPECT_EQ(model->selectedFiles_, SecureFolderItemList{a});

    model->selectedFiles_.clear();
    model->hoveredFile_ = a;
    auto hovered = controller->deleteHoveredItem(CindralMessageType::deleteFile);
    model->hoveredFile_ = b;
    phone.answer(true);
    EXPECT_EQ(finish(std::move(hovered)), std::optional<bool>(true));
    EXPECT_FALSE(entry("a.txt"));
    EXPECT_TRUE(entry("b.txt"));
    EXPECT_FALSE(QFileInfo::exists(archiveOf(a)));
    EXPECT_EQ(names(onDisk()), names(controller->manifest()->items()));
}

TEST_F(ControllerOperationsTest, DeletingAFolderTakesEverythingBelowItWithTheirArchives) {
    // Both the file in Docs and the one in Sub go, with their archives, from memory, disk and
    // model; c at the root stays.
    EXPECT_TRUE(controller->deleteFolder(docs));
    EXPECT_EQ(names(controller->manifest()->items()), QStringList{"c.txt"});
    EXPECT_EQ(names(onDisk()), QStringList{"c.txt"});
    EXPECT_EQ(names(model->allItems()), QStringList{"c.txt"});
    EXPECT_FALSE(QFileInfo::exists(archiveOf(a)));
    EXPECT_FALSE(QFileInfo::exists(archiveOf(b)));
    EXPECT_TRUE(QFileInfo::exists(archiveOf(c)));
    EXPECT_FALSE(controller->deleteFolder(docs));  // gone: nothing to delete
}

TEST_F(ControllerOperationsTest, DeletingSeveralItemsReportsAnyFailure) {
    // a's archive cannot be removed (a directory with content stands in its place).
    QFile::remove(archiveOf(a));
    // A nonempty directory at the archive path makes its removal fail.
    writeFile(archiveOf(a) + "/blocker", "x");
    model->selectedFiles_ = {a, c};
    EXPECT_EQ(finish(controller->deleteSelectedItems(CindralMessageType::deleteItems)), std::optional<bool>(false));
    EXPECT_TRUE(entry("a.txt"));   // its entry stays, on disk too
    EXPECT_FALSE(entry("c.txt"));  // the others are deleted all the same
    EXPECT_TRUE(names(onDisk()).contains("a.txt"));
    EXPECT_FALSE(names(onDisk()).contains("c.txt"));
    // The report names the id in upper case without braces, followed by the error.
    const QString reported = "[SecureFolderView] Unable to delete item " + a->id().toString(QUuid::WithoutBraces).toUpper() + " - ";
    bool found = false;
    for (const auto& event : crashes.events()) found = found || event.message.contains(reported);
    EXPECT_TRUE(found);

    // Same for the hovered file and folder: the file fails, the folder succeeds.
    model->hoveredFile_ = a;
    model->hoveredFolder_ = sub;
    EXPECT_EQ(finish(controller->deleteHoveredItem(CindralMessageType::deleteFile)), std::optional<bool>(false));
    EXPECT_FALSE(entry("Sub"));
}

// Each case makes one look-up of the safe's directory fail: the second for an import, whose first
// look-up comes before the manifest save, and the first for the others.
TEST_F(ControllerOperationsTest, AFailedManifestSaveFailsTheOperationAndKeepsMemoryAsOnDisk) {
    const QString dropped = root.filePath("drop/new.txt");
    writeFile(dropped, "new");
    struct Case {
        const char* name;
        int failingLookUp;  // which look-up of the safe's directory fails: the one of the manifest save
        std::function<bool()> run;
    };
    const std::vector<Case> cases = {
        {"import", 2, [&] { return finish(controller->archiveFiles(dropped, key, docs)); }},
        {"new folder", 1, [&] { return controller->createFolder("New", docs); }},
        {"delete file", 1, [&] { return controller->deleteFile(a); }},
        {"delete folder", 1, [&] { return controller->deleteFolder(docs); }},
        {"rename folder", 1, [&] { return controller->renameItem(docs, "Papers"); }},
        {"rename file", 1, [&] { return controller->updateItem(c, "renamed.txt"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto memory = described(controller->manifest()->items());
        const auto disk = snapshot(safe);
        // Clears earlier reports, so a message from a previous case cannot satisfy this one.
        crashes.recorder().clear();
        *unavailableAt = c.failingLookUp;
        // After the failed save, memory is rolled back to match disk and any archive written is
        // removed again.
        EXPECT_FALSE(c.run());
        EXPECT_EQ(described(controller->manifest()->items()), memory);
        EXPECT_EQ(described(onDisk()), memory);
        EXPECT_EQ(snapshot(safe), disk);  // no archive added or removed
        bool reported = false;
        for (const auto& event : crashes.events())
            reported = reported || event.message.contains("[SecureFolderView] Failed to write manifest - ");
        EXPECT_TRUE(reported);
    }
}

TEST_F(ControllerOperationsTest, ReplaceImportsTheNewFileBeforeTheOldOneGoes) {
    auto first = importFile("report.pdf", "old one", docs);
    auto second = importFile("REPORT.pdf", "old two", docs);
    // Sets Docs's file list directly, and opening Docs makes the replace look in it.
    docs->setFiles({a, first, second});
    model->selectedFolder_ = docs;

    // The new file cannot be read: the old one stays.
    EXPECT_FALSE(finish(controller->uploadFiles(root.filePath("drop/Report.PDF"))));
    EXPECT_TRUE(entry("report.pdf"));
    EXPECT_TRUE(QFileInfo::exists(archiveOf(first)));

    const QString dropped = root.filePath("drop/Report.PDF");
    writeFile(dropped, "new");
    EXPECT_TRUE(finish(controller->uploadFiles(dropped)));
    // Of the two names that differ from the drop only in case, report.pdf is replaced here and
    // REPORT.pdf stays.
    EXPECT_FALSE(entry("report.pdf"));
    EXPECT_FALSE(QFileInfo::exists(archiveOf(first)));
    EXPECT_TRUE(entry("REPORT.pdf"));
    auto added = entry("Report.PDF");
    ASSERT_TRUE(added);
    // The new entry lands in Docs, next to the file it replaced.
    EXPECT_EQ(added->rootFolderId(), docs->id());
    EXPECT_EQ(decrypted(added), "new");

    // Nothing of that name in the folder: the phone is asked, nothing is imported.
    const QString stranger = root.filePath("drop/none.txt");
    writeFile(stranger, "x");
    const auto count = controller->manifest()->items().size();
    phone.asked.clear();
    // A drop that matches no name is still sent to the phone as replaceFile, and nothing is
    // imported.
    EXPECT_FALSE(finish(controller->uploadFiles(stranger)));
    EXPECT_EQ(phone.asked, std::vector<CindralMessageType>{CindralMessageType::replaceFile});
    EXPECT_EQ(controller->manifest()->items().size(), count);
}

TEST_F(ControllerOperationsTest, RenameRewritesTheExactPathOfEveryDescendant) {
    ASSERT_TRUE(controller->renameItem(docs, "Papers"));
    EXPECT_EQ(*entry("Papers")->folderPath(), "Papers/");
    EXPECT_EQ(*a->folderPath(), "Papers/a.txt");
    EXPECT_EQ(*entry("Sub")->folderPath(), "Papers/Sub/");
    EXPECT_EQ(*b->folderPath(), "Papers/Sub/b.txt");
    EXPECT_EQ(described(onDisk()), described(controller->manifest()->items()));

    // Only the folder's own segment changes, not text that happens to end the same way.
    auto ba = makeFolder("ba");
    auto inner = makeFolder("a", ba);
    auto deep = importFile("x.txt", "x", inner);
    ASSERT_TRUE(controller->renameItem(inner, "c"));
    EXPECT_EQ(*entry("ba")->folderPath(), "ba/");
    EXPECT_EQ(*entry("c")->folderPath(), "ba/c/");
    EXPECT_EQ(*deep->folderPath(), "ba/c/x.txt");

    // A file's own path follows its name.
    ASSERT_TRUE(controller->updateItem(b, "renamed.txt"));
    EXPECT_EQ(b->name(), "renamed.txt");
    EXPECT_EQ(*b->folderPath(), "Papers/Sub/renamed.txt");
    EXPECT_EQ(described(onDisk()), described(controller->manifest()->items()));
}

TEST_F(ControllerOperationsTest, OpenedCopiesLiveInAPrivateFolderEmptiedOnLock) {
    // Opening writes a decrypted copy into the opened-files folder and hands its path to the
    // application.
    ASSERT_TRUE(finish(controller->openFile(a, CindralMessageType::openFile)).value());
    ASSERT_EQ(openedInApplication.size(), 1);
    const QString first = openedInApplication.first();
    EXPECT_EQ(QFileInfo(first).absolutePath(), QDir(opened).absolutePath());
    EXPECT_EQ(readFile(first), "alpha");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(opened).constData(), &st), 0);
    // Only the permission bits are compared: the folder must be owner-only, 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_TRUE(finish(controller->openFile(c, CindralMessageType::openFile)).value());
    EXPECT_FALSE(QFileInfo::exists(first));  // the earlier copy is gone
    // The presenter follows the most recent copy, and opening it removed the earlier one.
    EXPECT_EQ(controller->filePresenter()->fileURL(), openedInApplication.last());

    // Dropping the fixture's pointer ends the controller here, and with it the opened-files folder
    // goes.
    controller.reset();  // lock
    EXPECT_FALSE(QFileInfo::exists(opened));
}

TEST_F(ControllerOperationsTest, ADamagedArchiveIsRestoredFromTheBackupBeforeOpening) {
    const QByteArray good = readFile(archiveOf(a));
    writeFile(archiveOf(a), "damaged");
    // Not in the backup: the open fails with the restore's error and opens nothing.
    EXPECT_FALSE(finish(controller->openFile(a, CindralMessageType::openFile)));
    EXPECT_TRUE(openedInApplication.isEmpty());

    backup->itemArchives.insert(a->id(), good);
    auto opened = finish(controller->openFile(a, CindralMessageType::openFile));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(*opened);
    EXPECT_EQ(readFile(openedInApplication.last()), "alpha");
    ASSERT_EQ(runners.size(), 1u);
    // The restore goes through the backup, and the runner's manifest is still the controller's
    // own.
    EXPECT_EQ(runners[0]->manifest, controller->manifest());  // the runner still shares the manifest
}

TEST_F(ControllerOperationsTest, AnEditedCopyIsStoredBackIntoItsOwnFolder) {
    ASSERT_TRUE(finish(controller->openFile(a, CindralMessageType::openFile)).value());
    const QString copy = openedInApplication.last();
    auto other = makeFolder("Other");
    // The save must go back to Docs whatever folder is open when it happens.
    model->selectedFolder_ = other;  // the user is elsewhere when the edit is saved

    writeFile(copy, "edited alpha");
    // The copy is watched: writing it triggers a save that ends with a fileUpdated popup.
    ASSERT_TRUE(testsupport::waitUntil([&] { return model->popup_.kind != PopupState::Kind::none; }));
    EXPECT_EQ(model->popup_, PopupState::fileUpdated("a.txt"));
    EXPECT_FALSE(QFileInfo::exists(archiveOf(a)));
    auto saved = entry("a.txt");
    ASSERT_TRUE(saved);
    // The save stores a new entry with a new id and removes the old archive, keeping the name and
    // place.
    EXPECT_NE(saved->id(), a->id());
    EXPECT_EQ(saved->rootFolderId(), docs->id());
    EXPECT_EQ(*saved->folderPath(), "Docs/a.txt");
    EXPECT_EQ(decrypted(saved), "edited alpha");

    // A second save replaces the entry the first one made.
    model->popup_ = PopupState::none();
    writeFile(copy, "edited twice");
    ASSERT_TRUE(testsupport::waitUntil([&] { return model->popup_.kind != PopupState::Kind::none; }));
    int copies = 0;
    for (const auto& item : controller->manifest()->items()) copies += item->name() == "a.txt";
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(decrypted(entry("a.txt")), "edited twice");
    // The second save replaced the entry the first save made, archive included.
    EXPECT_FALSE(QFileInfo::exists(archiveOf(saved)));
    EXPECT_EQ(described(onDisk()), described(controller->manifest()->items()));
}

TEST_F(ControllerOperationsTest, AnEditMadeWhileASaveWaitsReplacesTheEntryThatSaveStored) {
    ASSERT_TRUE(finish(controller->openFile(a, CindralMessageType::openFile)).value());
    const QString copy = openedInApplication.last();
    // The first save's request parks, so a second edit can arrive while it waits.
    phone.mode = FakePhone::Mode::hold;
    const auto asked = phone.asked.size();

    writeFile(copy, "edited once");
    ASSERT_TRUE(testsupport::waitUntil([&] { return phone.held.size() == 1; }));
    writeFile(copy, "edited twice");  // saved again while the phone still shows the first prompt
    const auto changed = crc32OfFile(copy);
    // Waits until the presenter has seen the second edit before the first request is answered.
    ASSERT_TRUE(testsupport::waitUntil([&] { return controller->filePresenter()->crc() == changed; }));

    auto copiesOfA = [&] {
        SecureFolderItemList found;
        for (const auto& item : controller->manifest()->items())
            if (item->name() == "a.txt") found.push_back(item);
        return found;
    };
    const int popups = model->popupsSet;
    // Each poll answers one held request, so both saves run to their end in order.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        if (!phone.held.empty()) phone.answer(true);
        return model->popupsSet == popups + 2;  // both saves have ended
    }));
    EXPECT_EQ(phone.asked.size(), asked + 2);  // each save was approved on its own
    EXPECT_EQ(model->popup_, PopupState::fileUpdated("a.txt"));
    const auto saved = copiesOfA();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(decrypted(saved.front()), "edited twice");
    EXPECT_FALSE(QFileInfo::exists(archiveOf(a)));
    EXPECT_EQ(described(onDisk()), described(controller->manifest()->items()));
}

TEST_F(ControllerOperationsTest, ExportsWriteTheSelectionAndNeverOutsideTheChosenFolder) {
    // needToExport off lets the single-file export below go ahead without a prompt.
    setSettings(true, false, true);
    const QString target = outside + "/target";
    QDir().mkpath(target);
    model->selectedFiles_ = {c};
    model->selectedFolders_ = {docs};
    panels->directory = {ExportPanels::Outcome::chosen, target};
    EXPECT_EQ(finish(controller->downloadSelectedItems(CindralMessageType::downloadItems)), std::optional<bool>(true));
    EXPECT_EQ(readFile(target + "/c.txt"), "gamma");
    // A folder export keeps the folder's tree below the chosen directory.
    EXPECT_EQ(readFile(target + "/Docs/a.txt"), "alpha");
    EXPECT_EQ(readFile(target + "/Docs/Sub/b.txt"), "beta");

    // A single file without approval (needToExport off), saved at the exact place chosen.
    phone.asked.clear();
    panels->save = {ExportPanels::Outcome::chosen, outside + "/single.txt"};
    EXPECT_TRUE(finish(controller->downloadItem(nullptr, b, CindralMessageType::downloadFile)));
    EXPECT_TRUE(phone.asked.empty());
    EXPECT_EQ(readFile(outside + "/single.txt"), "beta");

    // Names from the manifest that are no plain file name: nothing at all is written.
    const QString clean = outside + "/clean";
    QDir().mkpath(clean);
    panels->directory = {ExportPanels::Outcome::chosen, clean};
    // Each bad name, including one with an embedded NUL character, is tried on the file b and on
    // the folder Sub in turn.
    for (const QString& bad : {QString(".."), QString("."), QString(), QString("x/../../y"), QString("n") + QChar(0) + "ul"}) {
        SCOPED_TRACE(bad.toStdString());
        for (const auto& named : {b, entry("Sub")}) {
            const QString good = named->name();
            named->setName(bad);
            // The whole root is snapshotted, so a write that escapes the chosen folder is caught
            // too.
            const auto before = snapshot(root.path());
            model->selectedFiles_ = named->isFolder() ? SecureFolderItemList{} : SecureFolderItemList{named};
            // For a file, Docs is selected as well, so the whole export must fail and not write
            // the good items.
            model->selectedFolders_ = named->isFolder() ? FolderList{} : FolderList{docs};
            if (named->isFolder()) model->selectedFolders_ = {Folder::make(*named)};
            EXPECT_EQ(finish(controller->downloadSelectedItems(CindralMessageType::downloadItems)),
                      std::optional<bool>(false));
            EXPECT_EQ(snapshot(root.path()), before);
            EXPECT_TRUE(QDir(clean).isEmpty());
            // The real name is restored so the next case starts from a valid tree.
            named->setName(good);
        }
    }
}

TEST_F(ControllerOperationsTest, CancelledPanelsReportAsTheScreensExpect) {
    panels->save = {ExportPanels::Outcome::cancelled, std::nullopt};
    // A cancelled file panel gives false, but a cancelled directory panel gives nullopt.
    EXPECT_EQ(finish(controller->downloadTarget(nullptr, a, CindralMessageType::downloadFile)), std::optional<bool>(false));
    panels->directory = {ExportPanels::Outcome::cancelled, std::nullopt};
    EXPECT_EQ(finish(controller->downloadSelectedItems(CindralMessageType::downloadItems)), std::nullopt);
    panels->save = {ExportPanels::Outcome::noMainWindow, std::nullopt};
    // No main window fails the folder download; each popup list records one entry from these
    // calls.
    EXPECT_FALSE(finish(controller->downloadItem(docs, nullptr, CindralMessageType::downloadFolder)));
    EXPECT_EQ(model->fileDownloadPopups, (std::vector<std::optional<bool>>{false}));
    EXPECT_EQ(model->itemsDownloadPopups, (std::vector<std::optional<bool>>{std::nullopt}));
    const QStringList lines = logs.messages();
    EXPECT_TRUE(lines.contains(QString::fromUtf8("\u2705 - Save operation cancelled.")));
    EXPECT_TRUE(lines.contains(QString::fromUtf8("\u2705 - NSApplication.shared.mainWindow is not available....")));
}

TEST_F(ControllerOperationsTest, SpaceIsCheckedAgainstTheBackupsFreeBytes) {
    const QString forty = root.filePath("space/forty"), fortyOne = root.filePath("space/fortyone");
    writeFile(forty, QByteArray(40, 'x'));
    writeFile(fortyOne, QByteArray(41, 'x'));
    remoteSize.reset();
    finish(controller->refreshBackupSize());
    // With no figures from the backup, only an empty list counts as fitting.
    EXPECT_TRUE(controller->hasSpace({}));  // no figures yet: only nothing fits
    EXPECT_FALSE(controller->hasSpace({forty}));

    // capacity 100, of which the safe's own files take 60 bytes
    model->allItems_ = {SecureFolderItem::make(QUuid::createUuid(), std::nullopt, "f", "f", std::nullopt, 60,
                                               QDateTime::currentDateTime(), std::nullopt, std::nullopt, false)};
    // 60 + 40 = 100 fits in 100, while 60 + 41 = 101 does not; the 60 comes from the model's
    // items.
    remoteSize = BackupSize{5, 100, {}};
    finish(controller->refreshBackupSize());
    EXPECT_TRUE(controller->hasSpace({forty}));
    EXPECT_FALSE(controller->hasSpace({fortyOne}));
    EXPECT_FALSE(controller->hasSpace({forty, fortyOne}));
}

}  // namespace

}  // namespace controller_operations_test
}  // namespace controllertest
