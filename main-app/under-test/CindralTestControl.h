#pragma once
// The whole-program tests' control of Cindral's test build (never in the installed bundle). With
// KORVI_CINDRAL_TEST_CONTROL naming a local socket, the test reads the screen shown, grabs the
// window and works the unlocked safe the way the main screen's views do, so each step goes
// through the phone's approval as a user's would. Files the safe hands to the desktop to open
// are recorded instead of being launched.
//
// One JSON object per line in, one per line out:
//   {"command":"state"}               {"ok":true,"screen":S,"unlocked":B,"locked":B,"inactive":B,
//                                      "storage":{"size":N,"capacity":N} once the backup's figures
//                                      are in (else null), "items":[names at the top of the safe],
//                                      "opened":[paths],"windowMinimized":B,"windowActive":B}
//   {"command":"grab","path":P}       the window as rendered now, written to P as PNG
//   {"command":"import","paths":[P]}  imports the files at the top of the safe: {"ok":stored}
//   {"command":"open","name":N}       opens the file named N: {"ok":opened}
//   {"command":"rename","name":N,"to":M}
//   {"command":"delete","name":N}     deletes the file named N: {"ok":deleted}
//   {"command":"idle","seconds":N}    N seconds of the inactivity count pass at once
//   {"command":"minimize"}            minimises the window, as its title bar's button would
//   {"command":"unlock"}              the lock view's Unlock button: {"ok":true} once pressed
//   {"command":"quit"}                ends the program
// A failed command answers {"ok":false,"error":…}. Commands that wait for the phone answer when
// the work is done; one command at a time per connection.
//
// The test build also takes its update feed and the key updates are checked against from
// KORVI_UPDATE_FEED_URL and KORVI_UPDATE_PUBLIC_KEY (updaterOptions), and Google's token endpoint
// from KORVI_GOOGLE_TOKEN_URL (takeGoogleTokenAddress); the release program reads all three from
// its Info.plist only.

#include <QByteArray>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QStringList>
#include <memory>

#include "platform/update/Updater.h"

class QLocalSocket;

namespace cindral {

class CindralApp;
class MainPageRefactoredView;
class MainScreenUnlockedView;
class SecureFolderController;

class CindralTestControl : public QObject {
    Q_OBJECT
public:
    explicit CindralTestControl(CindralApp& app);
    ~CindralTestControl() override;

    // Listens when the variable names a socket; does nothing otherwise.
    void attach();

    // The updater's settings of the test build: the environment's feed and key where set.
    static platform::update::UpdaterOptions updaterOptions();
    // Where KORVI_GOOGLE_TOKEN_URL is set, the program's bundle takes it as its "GoogleTokenURL".
    // Called before the program starts.
    static void takeGoogleTokenAddress();

public slots:
    // The desktop's "open this file" for local files.
    void openLocalFile(const QUrl& url);

private:
    void serve(QLocalSocket* socket);
    void answer(QLocalSocket* socket, const QByteArray& line);
    QList<MainPageRefactoredView*> mainPages() const;
    MainScreenUnlockedView* unlockedScreen() const;
    std::shared_ptr<SecureFolderController> controller() const;

    CindralApp& app_;
    std::unique_ptr<QLocalServer> server_;
    QStringList opened_;
};

}  // namespace cindral
