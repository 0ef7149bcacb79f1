/*
 * Joins the main page's child reducers into one. live() builds each child, and reduce() hands
 * every action to the child whose action case it is, each on its own member of State. The binding
 * step runs after all of them. The PrintTo overloads give tests a readable form of the state and
 * the action.
 */
#include "main-app/mainscreen/MainPageReducer.h"

#include "platform/store/Scope.h"

namespace cindral {

using platform::store::scope;

MainPageReducer MainPageReducer::live() {
    // The connection child needs no dependencies; its reduce returns no effect for any action.
    return MainPageReducer{BackupReducer::live(), DeviceAccessReducer::live(), ToolTipReducer{}, FolderReducer{},
                           ClientConnectionReducer{}};
}

platform::store::Effect<MainPageReducer::Action> MainPageReducer::reduce(State& state, const Action& action) const {
    // The tooltip child runs before the folder child, whatever order the state lists them in.
    return platform::store::combine(state, action, scope<&State::backup, Backup>(backup),
                                    scope<&State::device, Device>(device), scope<&State::tooltip, Tooltip>(tooltip),
                                    scope<&State::folder, Folder>(folder),
                                    scope<&State::connection, Connection>(connection), platform::store::binding());
}

void PrintTo(const MainPageReducer::State& state, std::ostream* out) {
    *out << "{backup: ";
    PrintTo(state.backup, out);
    *out << ", device: ";
    PrintTo(state.device, out);
    *out << ", folder: {searchText: \"" << state.folder.searchText.toStdString() << "\"}, tooltip: ";
    PrintTo(state.tooltip, out);
    *out << "}";
}

void PrintTo(const MainPageReducer::Action& action, std::ostream* out) {
    // The if constexpr chain picks one branch per alternative at compile time; the final else can
    // only be Connection, the one alternative not named.
    std::visit(
        [out](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, MainPageReducer::Backup>) {
                *out << "backup(";
                PrintTo(a.action, out);
                *out << ")";
            } else if constexpr (std::is_same_v<A, MainPageReducer::Device>) {
                *out << "device(";
                PrintTo(a.action, out);
                *out << ")";
            } else if constexpr (std::is_same_v<A, MainPageReducer::Folder>) {
                *out << "folder(binding)";
            } else if constexpr (std::is_same_v<A, MainPageReducer::Tooltip>) {
                *out << "tooltip(binding)";
            } else if constexpr (std::is_same_v<A, MainPageReducer::Binding>) {
                PrintTo(a, out);
            } else {
                *out << "connection";
            }
        },
        action);
}

}  // namespace cindral
