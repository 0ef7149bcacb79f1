// The main page reducer: each action reaches exactly the child its case names and changes only
// that child's slice; a binding of the main page writes a whole slice; and the factory's
// first-run rule for the three hints.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "main-app/mainscreen/MainPageFactory.h"
#include "main-app/mainscreen/MainPageReducer.h"
#include "platform/store/testing/TestStore.h"
#include "tests/main-app/safe/controller/ControllerDoubles.h"
#include "tests/support/TestSupport.h"

namespace main_page_reducer_test {  // this file's own names, apart from its unity batch's

using namespace cindral;
using platform::store::TestStore;
using State = MainPageReducer::State;

namespace {

struct SliceCase {
    const char* name;
    MainPageReducer::Action action;
    std::function<void(State&)> change;
};

class MainPageReducerTest : public ::testing::TestWithParam<SliceCase> {};

TEST_P(MainPageReducerTest, AnActionChangesOnlyTheSliceOfItsChild) {
    const SliceCase& c = GetParam();
    State initial = MainPageFactory::makeMainPageState(UserReducer::State{}, UserDefaultsClient::previewValue());
    TestStore<MainPageReducer> store(initial, MainPageReducer{});
    store.send(c.action, c.change);
    store.finish();
}

ToolTipReducer::State hints(bool upload, bool lock, bool backup) { return ToolTipReducer::State{upload, lock, backup}; }

DeviceAccessReducer::State lockedDevice() {
    DeviceAccessReducer::State device;
    device.lockState = LockState::locked;
    device.customAlert.isPresented = true;
    return device;
}

INSTANTIATE_TEST_SUITE_P(
    Slices, MainPageReducerTest,
    ::testing::Values(
        SliceCase{"device",
                  MainPageReducer::Device{DeviceAccessReducer::SetLockState{LockState::locked}},
                  [](State& s) { s.device.lockState = LockState::locked; }},
        SliceCase{"tooltip",
                  MainPageReducer::Tooltip{
                      ToolTipReducer::Binding::set(&ToolTipReducer::State::backupTooltipVisible, false)},
                  [](State& s) { s.tooltip.backupTooltipVisible = false; }},
        SliceCase{"folder", MainPageReducer::Folder{FolderReducer::Binding{QStringLiteral("report")}},
                  [](State& s) { s.folder.searchText = QStringLiteral("report"); }},
        SliceCase{"backup", MainPageReducer::Backup{BackupReducer::SetBackupEnabled{true}},
                  [](State& s) {
                      s.backup.isBackupEnabled = true;
                      s.backup.backupState = BackupState::turnOn;
                  }},
        SliceCase{"connection", MainPageReducer::Connection{ClientConnectionReducer::RetrieveKey{}}, nullptr},
        // A binding of the main page replaces a whole slice; no child runs for it.
        SliceCase{"binding of the hints", MainPageReducer::Binding::set(&State::tooltip, hints(true, false, true)),
                  [](State& s) { s.tooltip = hints(true, false, true); }},
        SliceCase{"binding of the device", MainPageReducer::Binding::set(&State::device, lockedDevice()),
                  [](State& s) { s.device = lockedDevice(); }}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ') ch = '_';
        return name;
    });

TEST(MainPageFactoryTest, TheHintsShowOnlyInTheFirstRunAndTheFlagIsWrittenAfterTheBuild) {
    auto stored = std::make_shared<QVariantMap>();
    const UserDefaultsClient defaults = controllertest::memoryDefaults(stored);

    const State first = MainPageFactory::makeMainPageState(UserReducer::State{}, defaults);
    EXPECT_EQ(first.tooltip, hints(true, true, true));
    // Nothing is written while the state is built: the write runs on the event loop after it.
    EXPECT_FALSE(stored->contains(QStringLiteral("tooltip")));
    ASSERT_TRUE(testsupport::waitUntil([&] { return stored->value(QStringLiteral("tooltip")).toBool(); }));

    const State second = MainPageFactory::makeMainPageState(UserReducer::State{}, defaults);
    EXPECT_EQ(second.tooltip, hints(false, false, false));

    // The rest starts the same in every run.
    for (const State* state : {&first, &second}) {
        EXPECT_EQ(state->device.lockState, LockState::initial);
        EXPECT_EQ(state->device.customAlert, uikit::CindralModalAlert::State{});
        EXPECT_FALSE(state->backup.isBackupEnabled);
        EXPECT_FALSE(state->backup.backupState.has_value());
        EXPECT_TRUE(state->folder.searchText.isEmpty());
        EXPECT_EQ(state->connection, ClientConnectionReducer::State{});
    }
}

}  // namespace

}  // namespace main_page_reducer_test
