#pragma once
// The main page, locked or unlocked: it composes its children, each on its own slice and only for
// its own action case, in this order: backup, device access, tooltips, folder, connection; then it
// applies binding actions sent to the main page itself (a view writes a whole child's state that
// way). It has no step of its own.
//
// The device-access child holds the lock state that chooses between the unlocked main screen
// and the lock view; the entry flow sets it and hears of a finished logout through it.

#include <ostream>
#include <variant>

#include "main-app/browser/FolderReducer.h"
#include "main-app/mainscreen/ClientConnectionReducer.h"
#include "main-app/mainscreen/ToolTipReducer.h"
#include "main-app/management/BackupReducer.h"
#include "main-app/management/DeviceAccessReducer.h"
#include "platform/store/Binding.h"
#include "platform/store/Effect.h"

namespace cindral {

struct MainPageReducer {
    struct State {
        BackupReducer::State backup;
        DeviceAccessReducer::State device;
        FolderReducer::State folder;
        ToolTipReducer::State tooltip;
        ClientConnectionReducer::State connection;
        bool operator==(const State&) const = default;
    };

    struct Backup {
        BackupReducer::Action action;
        bool operator==(const Backup&) const = default;
    };
    struct Device {
        DeviceAccessReducer::Action action;
        bool operator==(const Device&) const = default;
    };
    struct Folder {
        FolderReducer::Action action;
        bool operator==(const Folder&) const = default;
    };
    struct Tooltip {
        ToolTipReducer::Action action;
        bool operator==(const Tooltip&) const = default;
    };
    using Binding = platform::store::BindingAction<State>;
    struct Connection {
        ClientConnectionReducer::Action action;
        bool operator==(const Connection&) const = default;
    };
    using Action = std::variant<Backup, Device, Folder, Tooltip, Binding, Connection>;

    BackupReducer backup;
    DeviceAccessReducer device;
    ToolTipReducer tooltip;
    FolderReducer folder;
    ClientConnectionReducer connection;

    static MainPageReducer live();

    platform::store::Effect<Action> reduce(State& state, const Action& action) const;
};

void PrintTo(const MainPageReducer::State& state, std::ostream* out);
void PrintTo(const MainPageReducer::Action& action, std::ostream* out);

}  // namespace cindral
