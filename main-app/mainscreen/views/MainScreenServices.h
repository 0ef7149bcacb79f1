#pragma once
// What the main page's views use of the program around them, as one record so that tests put
// doubles in place of the phone and keep everything else real: the phone's key, the keychains,
// the secure-folder controller's creation, the app-wide view model, the sleep watcher, the file
// chooser of the upload menu, the clock of the status message and the crash reporter's messages.

#include <qcoro/qcorotask.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "main-app/account/KeychainClients.h"
#include "main-app/phone/CindralMessageType.h"
#include "platform/crypto/SymmetricKey.h"
#include "platform/store/Clock.h"

namespace platform {
class NotificationCenter;
}

namespace cindral {

class MainPageViewModel;
class SecureFolderController;
class SleepWatcher;
class WelcomeInteractor;

// The upload menu's file chooser.
class ImportPanel {
public:
    enum class Mode { files, folder };
    virtual ~ImportPanel() = default;
    // The chosen local paths, in the chooser's order; empty when the user cancelled.
    virtual QCoro::Task<QStringList> choose(Mode mode) = 0;
};

// A file dialog (the program's).
std::shared_ptr<ImportPanel> liveImportPanel();

struct MainScreenServices {
    // The safe key from the phone for an approval kind; none when no key came.
    std::function<QCoro::Task<std::optional<platform::crypto::SymmetricKey>>(CindralMessageType)> requestKey;
    UserKeychain userKeychain;
    DeviceKeychain deviceKeychain;
    // Opens the safe with the key (the controller's own start included).
    std::function<QCoro::Task<std::shared_ptr<SecureFolderController>>(platform::crypto::SymmetricKey,
                                                                       std::shared_ptr<WelcomeInteractor>)>
        makeController;
    std::shared_ptr<MainPageViewModel> viewModel;
    // A watcher of the machine's sleep on the system bus; none leaves sleep unwatched.
    std::function<std::unique_ptr<SleepWatcher>()> makeSleepWatcher;
    std::shared_ptr<ImportPanel> importPanel;
    std::shared_ptr<platform::store::Clock> clock;  // the status message's 5 seconds
    // A message event for the crash reporter.
    std::function<void(const QString&)> reportMessage;
    // Where the safe controller announces the backup size; none is the program's default centre.
    platform::NotificationCenter* notifications = nullptr;

    // The program's own: the connection service of the dependency registry, the keychains, the
    // controller with Drive backup over the shared view model, the system bus, a file dialog,
    // real time and the crash reporter.
    static MainScreenServices live();
};

}  // namespace cindral
