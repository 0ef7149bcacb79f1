// Takes an update to a given step and stops there, for a test to kill it (SIGKILL): the
// interrupted updates the next start has to clean up after.
//
//   update_interrupt_helper swap <installed bundle> <new bundle>
//       replaces the installed bundle by two renames (as where the file system has no exchange),
//       prints "between" once the old bundle is aside, and waits there
//   update_interrupt_helper ready <installed bundle> <feed address> <key, Base64> <CA file>
//       runs a user-started update cycle that installs what the feed offers, prints "ready" when
//       asked "Ready to Install", and leaves the question open
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/defaults/DefaultsStore.h"
#include "platform/update/BundleInstaller.h"
#include "platform/update/Updater.h"
#include "tests/platform/update/UpdateFixtures.h"

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

[[noreturn]] void waitToBeKilled() {
    for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "swap") == 0) {
        platform::update::ReplaceSteps steps;
        steps.exchange = false;
        steps.betweenRenames = [] {
            say("between");
            waitToBeKilled();
        };
        const auto replaced =
            platform::update::replaceBundle(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), steps);
        std::fprintf(stderr, "update_interrupt_helper: the replacement ended (%s)\n",
                     replaced ? "done" : qPrintable(replaced.error().description));
        return 1;
    }
    if (argc == 6 && std::strcmp(argv[1], "ready") == 0) {
        auto driver = std::make_shared<updatetest::RecordingDriver>();
        driver->holdReadyAnswer = true;
        driver->onRow = [](updatetest::Row row) {
            if (row == updatetest::Row::readyToInstall) say("ready");
            if (row == updatetest::Row::failed) {
                std::fprintf(stderr, "update_interrupt_helper: the update failed\n");
                std::exit(1);
            }
        };
        platform::update::UpdaterOptions options;
        const auto bundle = platform::Bundle::load(QString::fromLocal8Bit(argv[2]));
        if (!bundle) return 2;
        options.hostBundle = *bundle;
        options.feedUrl = QUrl(QString::fromLocal8Bit(argv[3]));
        options.publicKey = QByteArray(argv[4]);
        options.caCertificateFiles = {QString::fromLocal8Bit(argv[5])};
        options.defaults = std::make_shared<platform::defaults::InMemoryDefaults>();
        platform::update::Updater updater(driver, options);
        if (!updater.start()) return 2;
        updater.checkForUpdates();
        return app.exec();
    }
    std::fprintf(stderr,
                 "usage: update_interrupt_helper swap <installed> <new> | ready <installed> <feed> <key> <ca>\n");
    return 2;
}
