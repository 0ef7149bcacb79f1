#pragma once
// The connection child of the main page. Cindral reaches the phone through the connection service
// (main-app/phone), which every caller asks for the key; this child only keeps the shape of the
// main page's state: its slices stay as they start, and every action leaves them so.

#include <QString>
#include <QStringList>
#include <optional>
#include <variant>

#include "platform/crypto/SymmetricKey.h"
#include "platform/store/Effect.h"

namespace cindral {

struct ClientConnectionReducer {
    enum class ConnectionStatus { connected, disconnected, connecting, failed };

    struct LocalNetworkBrowserState {
        QStringList services;
        bool isBrowsing = false;
        std::optional<QString> error;
        bool operator==(const LocalNetworkBrowserState&) const = default;
    };
    struct LocalNetworkConnectionState {
        std::optional<QString> endpoint;
        ConnectionStatus connectionStatus = ConnectionStatus::disconnected;
        std::optional<QString> error;
        std::optional<platform::crypto::SymmetricKey> key;
        bool operator==(const LocalNetworkConnectionState&) const = default;
    };
    struct RemoteNetworkConnectionState {
        std::optional<platform::crypto::SymmetricKey> key;
        bool operator==(const RemoteNetworkConnectionState&) const = default;
    };

    struct State {
        LocalNetworkBrowserState browser;
        LocalNetworkConnectionState local;
        RemoteNetworkConnectionState remote;
        std::optional<platform::crypto::SymmetricKey> key;
        bool cancelled = false;
        bool operator==(const State&) const = default;
    };

    struct Browser {
        bool operator==(const Browser&) const = default;
    };
    struct Local {
        bool operator==(const Local&) const = default;
    };
    struct Remote {
        bool operator==(const Remote&) const = default;
    };
    struct KeyReceived {
        bool operator==(const KeyReceived&) const = default;
    };
    struct RetrieveKey {
        bool operator==(const RetrieveKey&) const = default;
    };
    using Action = std::variant<Browser, Local, Remote, KeyReceived, RetrieveKey>;

    platform::store::Effect<Action> reduce(State&, const Action&) const { return platform::store::Effect<Action>::none(); }
};

}  // namespace cindral
