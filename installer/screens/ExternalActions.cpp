#include "installer/screens/ExternalActions.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "common/logger/Logger.h"
#include "installer/browsers/BrowserExtensionChecker.h"
#include "installer/core/Console.h"
#include "installer/core/InstallerSettings.h"
#include "installer/screens/BrowserCatalog.h"
#include "platform/deps/Dependencies.h"
#include "platform/update/BundleInstaller.h"

namespace installer {

namespace {

using common::LogCategory;
using common::Logger;
using common::LogType;

// An address as a URL: none for text that is not an absolute address.
std::optional<QUrl> urlFrom(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    return url;
}

QString installRoot() { return QDir::cleanPath(platform::Dependencies::get<InstallerSettingsKey>().installRoot); }

// The starts the window asks for, made one at a time in the order asked on a thread that runs while
// there are any. Each answer comes back to the window's thread, posted to an object of the
// application there.
class Starts {
public:
    // Never destroyed: a start may still be under way while the program ends.
    static Starts& shared() {
        static Starts* const starts = new Starts;
        return *starts;
    }

    // On the window's thread. `done`, when given, gets what `start` answered; false at once when the
    // start cannot be queued.
    void add(std::function<bool()> start, std::function<void(bool)> done) {
        {
            std::lock_guard lock(mutex_);
            if (receiver() && waiting_.size() + (underWay_ ? 1 : 0) < std::size_t(maxStartsUnderWay)) {
                waiting_.push_back({std::move(start), std::move(done)});
                if (!working_) {
                    working_ = true;
                    std::thread([this] { work(); }).detach();
                }
                return;
            }
        }
        if (done) done(false);
    }

private:
    struct Start {
        std::function<bool()> start;
        std::function<void(bool)> done;
    };

    static constexpr std::chrono::seconds onQuit{5};

    // With mutex_ held, on the window's thread: where answers go, made with the first start; none
    // once the program is ending.
    QObject* receiver() {
        QCoreApplication* app = QCoreApplication::instance();
        if (receiver_ || ending_ || !app) return receiver_;
        receiver_ = new QObject(app);
        QObject::connect(app, &QCoreApplication::aboutToQuit, receiver_, [this] { finish(); });
        QObject::connect(receiver_, &QObject::destroyed, [this] {
            std::lock_guard lock(mutex_);
            receiver_ = nullptr;
            ending_ = true;
            waiting_.clear();
        });
        return receiver_;
    }

    void work() {
        std::unique_lock lock(mutex_);
        while (!waiting_.empty()) {
            Start next = std::move(waiting_.front());
            waiting_.pop_front();
            underWay_ = true;
            lock.unlock();
            const bool started = next.start();
            lock.lock();
            underWay_ = false;
            if (next.done && receiver_ && !ending_)
                QMetaObject::invokeMethod(
                    receiver_, [done = std::move(next.done), started] { done(started); }, Qt::QueuedConnection);
            settled_.notify_all();
        }
        working_ = false;
    }

    // When the program quits (its event loop has ended): the starts get a moment to end, and the
    // answers that came back are reported here; what still waits is dropped.
    void finish() {
        QObject* receiver = nullptr;
        {
            std::unique_lock lock(mutex_);
            settled_.wait_for(lock, onQuit, [this] { return waiting_.empty() && !underWay_; });
            ending_ = true;
            waiting_.clear();
            receiver = receiver_;
        }
        if (receiver) QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
    }

    std::mutex mutex_;
    std::condition_variable settled_;
    std::deque<Start> waiting_;
    bool underWay_ = false;
    bool working_ = false;  // a thread takes what waits
    bool ending_ = false;
    QObject* receiver_ = nullptr;
};

// `start` with the launcher as this thread sees it now, made off this thread.
void startWithLauncher(std::function<bool(const ExternalLauncher&)> start, std::function<void(bool)> done = {}) {
    Starts::shared().add([launcher = platform::Dependencies::get<ExternalLauncherKey>(),
                          start = std::move(start)] { return start(launcher); },
                         std::move(done));
}

// The outcome is not observed.
void openUrl(const QUrl& url) {
    startWithLauncher([url](const ExternalLauncher& launcher) { return launcher.openUrl(url); });
}

}  // namespace

ExternalLauncher ExternalLauncherKey::liveValue() {
    return ExternalLauncher{[](const QString& program, const QStringList& arguments) {
                                return QProcess::startDetached(program, arguments, QDir::homePath());
                            },
                            [](const QUrl& url) { return QDesktopServices::openUrl(url); }};
}

ExternalLauncher ExternalLauncherKey::testValue() {
    return ExternalLauncher{[](const QString&, const QStringList&) { return true; }, [](const QUrl&) { return true; }};
}

void openSetupPage(Browser browser) {
    const QString address = browser == Browser::safari ? safariSetupURL() : setupPage(browser).value_or(QString());
    const auto url = urlFrom(address);
    if (!url) return;
    openURL(url->toString(QUrl::FullyEncoded), bundleIdentifier(browser));
}

void openStorePage(Browser browser) {
    const auto url = urlFrom(storePage(browser));
    if (!url) return;
    openURL(url->toString(QUrl::FullyEncoded), bundleIdentifier(browser));
}

QString safariSetupURL() {
    const QString containerApp = installRoot() + QStringLiteral("/Korvi Shield.app");
    if (pathExists(containerApp)) {
        const QUrl app = QUrl::fromLocalFile(containerApp);
        openUrl(app);
        return app.toString(QUrl::FullyEncoded);
    }
    return storePage(Browser::safari);
}

void openURL(const QString& url, const QString& bundleIdentifier) {
    const auto address = urlFrom(url);
    if (!address) return;
    const auto browser = browserWithBundleIdentifier(bundleIdentifier);
    const auto program =
        browser ? platform::Dependencies::get<ExtensionCheckerKey>()->browserProgram(*browser) : std::nullopt;
    if (!program) {
        Console::printLine(bundleIdentifier + QStringLiteral(" is not installed."));
        return;
    }
    // The outcome is not observed.
    startWithLauncher([program = *program, argument = address->toString(QUrl::FullyEncoded)](
                          const ExternalLauncher& launcher) { return launcher.startProgram(program, {argument}); });
}

void openApplication(const QString& bundlePath, std::function<void(int status)> done) {
    const QString executable = platform::update::bundleExecutable(bundlePath);
    const QFileInfo file(executable);
    if (executable.isEmpty() || !file.isFile() || !file.isExecutable()) {
        done(launchNoExecutable);
        return;
    }
    startWithLauncher([executable](const ExternalLauncher& launcher) { return launcher.startProgram(executable, {}); },
                      [done = std::move(done)](bool started) { done(started ? launchSucceeded : launchFailed); });
}

void launchCindral() {
    const QString app = installRoot() + QStringLiteral("/Cindral.app");
    if (!pathExists(app)) {
        Logger::log(LogCategory::businessRule, LogType::error, QStringLiteral("Cindral.app not found at ") + app,
                    std::nullopt);
        return;
    }
    openApplication(app, [](int status) {
        if (status == launchSucceeded) {
            Logger::log(LogCategory::businessRule, LogType::debug,
                        QStringLiteral("Launched Cindral with LSOpenFromURLSpec"), std::nullopt);
            Console::printLine(QStringLiteral("Cindral app launched successfully."));
            return;
        }
        const QString message = QStringLiteral("Failed to launch Cindral app. Error code: ") + QString::number(status);
        Logger::log(LogCategory::businessRule, LogType::error, message, std::nullopt);
        Console::printLine(message);
    });
}

void Actions::openSetupPage(const QString& browser) {
    if (const auto parsed = browserFromRaw(browser)) installer::openSetupPage(*parsed);
}

void Actions::openStorePage(const QString& browser) {
    if (const auto parsed = browserFromRaw(browser)) installer::openStorePage(*parsed);
}

void Actions::launchCindral() { installer::launchCindral(); }

void Actions::openAppStorePage() {
    if (const auto url = urlFrom(QLatin1String(phoneAppStorePage))) openUrl(*url);
}

void Actions::openPlayStorePage() {
    if (const auto url = urlFrom(QLatin1String(phoneAppPlayStorePage))) openUrl(*url);
}

}  // namespace installer
