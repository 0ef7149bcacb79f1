// Times a backup run's bookkeeping in the record of manifest uploads in doubt, as the run does it on
// the main thread: recording the upload before it goes, then its failure (or Drive's answer that it
// was applied, with what a manifest in doubt may still name), the names in doubt, and when the next
// run is due. The record's writes run on their own thread; their time is printed apart. The safe
// names `--archives` archives (10 000); first `--failed-runs` runs (1 000) fail, a minute apart on
// the record's clock, with one archive of the safe replaced before each (a file changed between
// runs); then `--runs` working runs follow (20); then the first look after a start, which reads
// the record those runs left from its file, is timed `--starts` times (20).
// Run it pinned to one core (taskset -c <n>) for the one-core figures.
//
//   backup_record_bench [--archives 10000] [--failed-runs 1000] [--starts 20] [--runs 20]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "main-app/account/KeychainClients.h"
#include "main-app/backup/ManifestUploadsInDoubt.h"
#include "main-app/safe/SecureFolderService.h"
#include "platform/deps/Dependencies.h"

namespace {

using cindral::ManifestUploadsInDoubt;

struct Figures {
    double min = 0, median = 0, p95 = 0, max = 0;
};

Figures figuresOf(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 95 / 100)], ms.back()};
}

void report(const char* what, const Figures& f) {
    std::printf("%-58s min %7.2f  median %7.2f  p95 %7.2f  max %7.2f ms\n", what, f.min, f.median, f.p95, f.max);
    std::fflush(stdout);
}

double msSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

// A Drive file id as Drive makes them: 33 characters.
QString driveId(int n) { return QStringLiteral("1%1").arg(n, 32, 36, QLatin1Char('x')); }

int option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int archives = option(argc, argv, "--archives", 10000);
    const int failedRuns = option(argc, argv, "--failed-runs", 1000);
    const int workingRuns = option(argc, argv, "--runs", 20);
    const int starts = option(argc, argv, "--starts", 20);

    QTemporaryDir documents, elsewhere;
    platform::DependencyScope scope(platform::DependencyMode::test);
    // A start is the record read again from its file: the documents folder changes and comes back.
    QString folder = documents.path();
    scope.set<cindral::DocumentsDirectoryKey>([&folder]() -> std::optional<QString> { return folder; });

    QDateTime now = QDateTime::currentDateTimeUtc();
    ManifestUploadsInDoubt::setClock([&now] { return now; });

    QSet<QString> names;
    for (int i = 0; i < archives; ++i) names.insert(driveId(i));
    int next = archives;

    std::printf("%d archives, %d failed runs then %d working runs; bound %lld min\n", archives, failedRuns, workingRuns,
                static_cast<long long>(ManifestUploadsInDoubt::landingBound().count() / 60000));
    std::vector<double> failedMs, workingMs, writeMs;
    std::vector<double> sendingMs, failingMs, namesMs, dueMs;  // the failed runs' steps
    qint64 largest = 0;
    const auto waitForWrites = [&] {
        QElapsedTimer timer;
        timer.start();
        ManifestUploadsInDoubt::stored().waitForFinished();
        writeMs.push_back(msSince(timer));
        largest = std::max(largest, QFileInfo(*ManifestUploadsInDoubt::recordPath()).size());
    };

    for (int run = 0; run < failedRuns; ++run) {
        now = now.addSecs(60);
        names.remove(driveId(next - archives));
        names.insert(driveId(next++));
        QElapsedTimer timer;
        timer.start();
        const auto upload = ManifestUploadsInDoubt::sending(names);
        double ms = msSince(timer);
        waitForWrites();  // the run awaits it before the upload goes
        sendingMs.push_back(ms);
        timer.restart();
        ManifestUploadsInDoubt::failed(upload);
        failingMs.push_back(msSince(timer));
        QSet<QString> named = names;  // what the run's manifest names, and those in doubt
        named.detach();               // a set of the run's own, as the run builds it
        timer.restart();
        ManifestUploadsInDoubt::addNamedInDoubt(named);
        namesMs.push_back(msSince(timer));
        timer.restart();
        (void)ManifestUploadsInDoubt::nextRunDue();
        dueMs.push_back(msSince(timer));
        failedMs.push_back(sendingMs.back() + failingMs.back() + namesMs.back() + dueMs.back());
        waitForWrites();
    }
    const qint64 afterFailures = QFileInfo(*ManifestUploadsInDoubt::recordPath()).size();
    const qsizetype inDoubt = ManifestUploadsInDoubt::namedInDoubt().size();

    for (int run = 0; run < workingRuns; ++run) {
        now = now.addSecs(60);
        QElapsedTimer timer;
        timer.start();
        const auto upload = ManifestUploadsInDoubt::sending(names);
        double ms = msSince(timer);
        waitForWrites();
        QSet<QString> named = names;
        named.detach();
        timer.restart();
        ManifestUploadsInDoubt::applied(upload, named);
        (void)ManifestUploadsInDoubt::nextRunDue();
        ms += msSince(timer);
        workingMs.push_back(ms);
        waitForWrites();
    }

    // What the runs left, read from the file as a start reads it.
    const qint64 lookedAtBytes = QFileInfo(*ManifestUploadsInDoubt::recordPath()).size();
    const qsizetype lookedAtArchives = ManifestUploadsInDoubt::namedInDoubt().size();
    std::vector<double> firstLookMs;
    for (int start = 0; start < starts; ++start) {
        folder = elsewhere.path();
        (void)ManifestUploadsInDoubt::nextRunDue();
        folder = documents.path();
        QElapsedTimer timer;
        timer.start();
        (void)ManifestUploadsInDoubt::nextRunDue();
        firstLookMs.push_back(msSince(timer));
    }

    report("failed run, bookkeeping on the main thread", figuresOf(failedMs));
    report("  of which: recording the upload before it goes", figuresOf(sendingMs));
    report("  of which: recording its failure", figuresOf(failingMs));
    report("  of which: the names in doubt", figuresOf(namesMs));
    report("  of which: when the next run is due", figuresOf(dueMs));
    report("working run, bookkeeping on the main thread", figuresOf(workingMs));
    report("one write of the record, on its own thread", figuresOf(writeMs));
    std::printf("record after the failed runs: %lld bytes, %lld archives in doubt; largest %lld bytes\n",
                static_cast<long long>(afterFailures), static_cast<long long>(inDoubt),
                static_cast<long long>(largest));
    if (!firstLookMs.empty()) {
        report("first look after a start, reading the record's file", figuresOf(firstLookMs));
        std::printf("  (a record of %lld bytes, %lld archives in doubt)\n", static_cast<long long>(lookedAtBytes),
                    static_cast<long long>(lookedAtArchives));
    }
    return 0;
}
