// Times the contents browser on a large safe: 100 000 items, 1 110 folders three levels deep
// with the files spread over the deepest ones and a few at the top. Every step runs several
// times; the minimum and the median are printed in milliseconds. Run it pinned to one core
// (taskset -c <n>) to see the one-core figures.
//
//   browser_listing_bench [--runs 5] [--items 100000]
//
// Steps: open the manifest (read, open and decode it), derive the top-level listing (load the
// items into the view model: tree and top level; and open the top level again), sort the whole
// safe's listing (a search that matches everything) by each column both ways, search a term,
// bring the file list's rows up to date after a sort, and rename a folder that has 10 000 items
// below it through the controller (which saves the manifest; the save is also timed alone).

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "main-app/browser/ItemListModel.h"
#include "main-app/browser/MainPageViewModel.h"
#include "main-app/safe/controller/SecureFolderController.h"
#include "main-app/safe/format/MyFileManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/crypto/SymmetricKey.h"

namespace {

using namespace cindral;
using platform::crypto::SymmetricKey;

// The fastest and the middle run of one step, in milliseconds.
struct Figures {
    double min = 0, median = 0;
};

// Runs `step` `runs` times and times only it; `between` runs before each timed call, outside the
// timer, to put the model back into a state where the step has real work to do. The median is the
// value at index size/2 of the sorted times: with 5 runs that is the third fastest, with 4 the
// third. At least one run is needed for front(), which main's floor of 1 on --runs guarantees.
Figures timeRuns(int runs, const std::function<void()>& step, const std::function<void()>& between = {}) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        if (between) between();
        QElapsedTimer timer;
        timer.start();
        step();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

void report(const char* what, Figures figures) {
    std::printf("%-52s min %8.1f ms   median %8.1f ms\n", what, figures.min, figures.median);
    std::fflush(stdout);
}

// Cycled by i % 10 in the file names, in step with the year 2015 + i % 10, so every "tax" file is
// from 2020 (index 5). The search below for "tax 2020" therefore matches one file in ten.
const char* words[] = {"report", "invoice", "photo", "scan", "notes", "tax", "contract", "letter", "draft", "backup"};

// Files in the deepest folders and at the top; the first top-level folder holds about 10 090 items.
SecureFolderItemList makeSafe(int total) {
    SecureFolderItemList items;
    items.reserve(std::size_t(total));
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    int serial = 0;
    auto makeFolder = [&](const QString& name, const SecureFolderItemPtr& parent) {
        // A folder's path is its parent's path plus its name and a slash; a top folder has no
        // prefix.
        const QString path = (parent ? *parent->folderPath() : QString()) + name + "/";
        auto item = SecureFolderItem::make(QUuid::createUuid(), std::nullopt, name, path,
                                           parent ? std::optional<QUuid>(parent->id()) : std::nullopt, 0,
                                           start.addSecs(serial++), std::nullopt, std::nullopt, true);
        items.push_back(item);
        return item;
    };
    std::vector<SecureFolderItemPtr> leaves;
    for (int a = 0; a < 10; ++a) {
        auto top = makeFolder(QStringLiteral("Folder %1").arg(a), nullptr);
        for (int b = 0; b < 10; ++b) {
            auto middle = makeFolder(QStringLiteral("Sub %1-%2").arg(a).arg(b), top);
            for (int c = 0; c < 10; ++c)
                leaves.push_back(makeFolder(QStringLiteral("Leaf %1%2%3").arg(a).arg(b).arg(c), middle));
        }
    }
    // The first 100 files go to the top level.
    const int topFiles = 100;
    // The files fill the rest of `total`. With 100 000 that is 98 890 files. The --items floor of
    // 2 000 keeps this above the 100 top files.
    const int files = total - int(items.size());
    for (int i = 0; i < files; ++i) {
        const bool atTop = i < topFiles;
        // Leaves 990 to 999 stay empty, so the first top folder holds a little over 10 000 items.
        const SecureFolderItemPtr parent = atTop ? nullptr : leaves[std::size_t(i) % 990];
        // For example, i = 1 gives "invoice 2016 1.pdf", 8 919 bytes, dated 204 729 seconds after
        // the start. Dates spread over at most 31 536 000 seconds past the first 100 000.
        const QString name = QStringLiteral("%1 %2 %3.pdf").arg(words[i % 10]).arg(2015 + i % 10).arg(i);
        items.push_back(SecureFolderItem::make(
            QUuid::createUuid(), std::nullopt, name,
            parent ? std::optional<QString>(*parent->folderPath() + name) : std::nullopt,
            parent ? std::optional<QUuid>(parent->id()) : std::nullopt, std::uint64_t(1000 + (i * 7919) % 5000000),
            start.addSecs(100000 + (i * 104729) % 31536000), std::nullopt, std::uint64_t(i), false));
    }
    return items;
}

// A fixed key, so every run seals and opens the safe with the same key.
SymmetricKey benchKey() {
    QByteArray bytes(32, '\0');
    for (int i = 0; i < 32; ++i) bytes[i] = char(0x3c ^ (i * 29));
    return SymmetricKey::fromBytes(bytes).value();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::Bundle::setMain(platform::Bundle(
        QStringLiteral("/x"), {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("bench.browser.listing")}}));
    int runs = 5, total = 100000;
    // --runs has a floor of 1 so timeRuns always has a figure. --items has a floor of 2 000, above
    // the 1 110 folders.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--items") == 0)
            total = std::max(2000, std::atoi(argv[++i]));
    }

    QTemporaryDir root;
    const QString safe = root.filePath(QStringLiteral("Documents/bench-user"));
    QDir().mkpath(safe);
    const SafeStorage storage = SafeStorage::inDirectory(safe);
    const SymmetricKey key = benchKey();
    {
        auto manifest = SecureFolderManifest::make();
        manifest->setItems(makeSafe(total));
        if (!storage.writeManifest(*manifest, key)) {
            std::fprintf(stderr, "could not write the safe\n");
            return 1;
        }
    }
    std::printf("safe: %d items, manifest %lld bytes sealed\n", total,
                qint64(QFileInfo(safe + QStringLiteral("/manifest.archive")).size()));

    QByteArray plain;
    // The archive is opened to a temporary plaintext file. Reading that file and removing it are
    // inside the timed step. Any failure aborts, so a failed step never yields a fast figure.
    report("  open: the archive to plaintext", timeRuns(runs, [&] {
               auto file = MyFileManager::decrypt(key, safe + QStringLiteral("/manifest.archive"),
                                                  QStringLiteral("manifest.archive"));
               if (!file) std::abort();
               QFile reader(*file);
               reader.open(QIODevice::ReadOnly);
               plain = reader.readAll();
               reader.close();
               MyFileManager::removeTemporaryFiles(*file);
           }));
    // Decodes the plaintext read by the previous step; the decoded result is dropped.
    report("  open: decoding the JSON into items", timeRuns(runs, [&] {
               if (!SecureFolderManifest::decode(plain)) std::abort();
           }));
    SecureFolderItemList loaded;
    // The whole path in one call. `loaded` keeps the items of the last run for the view model.
    report("open the manifest (read, open, decode)", timeRuns(runs, [&] {
               auto read = storage.readManifest(key);
               if (!read) std::abort();
               loaded = (*read)->items();
           }));

    auto model = std::make_shared<MainPageViewModel>(MainPageViewModel::Services{});
    report("derive the root listing: load (tree and top level)", timeRuns(runs, [&] { model->setItems(loaded); }));
    // Before each run the first top-level folder is opened, so every timed open returns to the top
    // level from a subfolder.
    report("derive the root listing: open the top level",
           timeRuns(
               runs, [&] { model->openFolder(nullptr, false); },
               [&] { model->openFolder(model->folderItems().front()->folder(), false); }));

    ItemListModel* list = model->itemList();
    list->syncNow();
    model->search(QStringLiteral(" "));  // the whole safe is listed
    list->syncNow();
    std::printf("listing for the sorts: %zu files, %zu folders\n", model->files().size(),
                model->foldersForPresent().size());
    // Six sorts: three fields, both ways. Before each run the opposite direction is applied, so
    // every timed sort reverses the order.
    for (SortType field : {SortType::name, SortType::date, SortType::size})
        for (bool asc : {true, false}) {
            const QString what =
                QStringLiteral("sort 100k by %1 %2").arg(text(field), asc ? "ascending" : "descending");
            report(qPrintable(what), timeRuns(
                                         runs, [&] { model->sort(SortBy::make(field, asc)); },
                                         [&] { model->sort(SortBy::make(field, !asc)); }));
        }
    report("file list rows after a sort (100k rows moved)", timeRuns(
                                                                runs, [&] { list->syncNow(); },
                                                                [&] {
                                                                    // Static, so it keeps its value across calls. Each
                                                                    // `between` flips the size order, and every timed
                                                                    // syncNow must move the rows into a reversed order.
                                                                    static bool asc = true;
                                                                    asc = !asc;
                                                                    model->sort(SortBy::make(SortType::size, asc));
                                                                }));
    // The same search is timed on every run. Its rows are synced and timed once afterwards.
    report("search \"tax 2020\" over the whole safe",
           timeRuns(runs, [&] { model->search(QStringLiteral("tax 2020")); }));
    list->syncNow();
    std::printf("search matches: %zu files\n", model->files().size());
    report("file list rows after the search", timeRuns(1, [&] { list->syncNow(); }));

    // The controller over the same safe, with the view model as its model.
    SecureFolderController::Services services{model,   {},
                                              nullptr, {},
                                              {},      {},
                                              nullptr, {},
                                              storage, root.filePath(QStringLiteral("Opened")),
                                              nullptr, std::make_shared<WorkRunner>(true)};
    // waitFor blocks until the coroutine that creates the controller has finished.
    auto controller = QCoro::waitFor(SecureFolderController::create(key, nullptr, services));
    model->setController(controller);
    model->openFolder(nullptr, false);
    // The first folder at the top level after opening the root. The count printed below is of the
    // manifest's first item, which makeSafe put first as "Folder 0".
    const FolderPtr big = model->foldersForPresent().front();
    std::printf("renamed folder: %s with %zu items below it\n", qPrintable(big->name()),
                model
                    ->descendants(*model->allItems()[std::size_t(
                        *MainPageViewModel::indexOfItem(*controller->manifest()->items().front(), model->allItems()))])
                    .size());
    // Only the encoding is timed; its result is dropped.
    report("  save: encoding the JSON", timeRuns(runs, [&] { (void)controller->manifest()->encode(); }));
    report("save the manifest alone", timeRuns(runs, [&] {
               if (!controller->writeManifest(key)) std::abort();
           }));
    int renames = 0;
    // The numbered name differs from the folder's current name on each run.
    report("rename a folder with 10 000 items below it", timeRuns(runs, [&] {
               const QString name = QStringLiteral("Renamed %1").arg(++renames);
               if (!controller->renameItem(big, name)) std::abort();
           }));
    // Brings the view model up to date with the manifest's first item, then reopens the selected
    // folder.
    report("  of which the view model's part", timeRuns(runs, [&] {
               auto entry = controller->manifest()->items().front();
               model->updateItem(entry);
               model->openFolder(model->selectedFolder(), false);
           }));
    return 0;
}
