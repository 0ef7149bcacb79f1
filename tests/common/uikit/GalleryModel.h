/*
 * Holds the gallery's screen state as a reducer (Gallery) and exposes it to QML through a QObject
 * view model built on a StoreAdapter. QML calls an invokable method, which sends one action into
 * the store. reduce applies that action to State, and the adapter pairs watched fields with their
 * change signals so the QML bindings re-read the properties. The property getters read the
 * adapter's current state. Tests build a Store<Gallery>, give store.view() to GalleryViewModel and
 * pass the model to QML as a required property.
 */
#pragma once
// The gallery's own screen state, shown through the adapter like any screen of the programs: a
// small reducer and its view model.

#include <QObject>
#include <QString>
#include <variant>

#include "common/uikit/StoreAdapter.h"
#include "platform/store/Store.h"

// The reducer type: State is the screen's data, the four action structs are its inputs, and reduce
// maps one onto the other.
struct Gallery {
    struct State {
        bool toggleIsOn = false;
        QString name;
        int cursor = 0;
        int hovered = -1;  // the MoreAction under the pointer
        // Stays -1 until an Act action arrives; after that it holds that action's value.
        int lastAction = -1;
        bool operator==(const State&) const = default;
    };
    struct Toggle {
        bool isOn;
        bool operator==(const Toggle&) const = default;
    };
    struct Edit {
        QString text;
        int cursor;
        bool operator==(const Edit&) const = default;
    };
    struct Hover {
        int action;
        bool inside;
        bool operator==(const Hover&) const = default;
    };
    struct Act {
        int action;
        bool operator==(const Act&) const = default;
    };
    using Action = std::variant<Toggle, Edit, Hover, Act>;
    // Each branch tests one alternative of the variant. The variant holds exactly one, so a single
    // branch runs per action. No effect is ever returned.
    platform::store::Effect<Action> reduce(State& state, const Action& action) const {
        if (const auto* t = std::get_if<Toggle>(&action)) state.toggleIsOn = t->isOn;
        if (const auto* e = std::get_if<Edit>(&action)) {
            state.name = e->text;
            state.cursor = e->cursor;
        }
        // Leaving clears the hover only when the recorded hover is the item being left, so a late
        // leave from one button cannot wipe out a newer hover. Example: hovered is 1; Hover{2,
        // true} sets it to 2; a following Hover{1, false} leaves it at 2.
        if (const auto* h = std::get_if<Hover>(&action)) {
            if (h->inside)
                state.hovered = h->action;
            else if (state.hovered == h->action)
                state.hovered = -1;
        }
        if (const auto* a = std::get_if<Act>(&action)) state.lastAction = a->action;
        return platform::store::Effect<Action>::none();
    }
};

class GalleryViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool toggleIsOn READ toggleIsOn NOTIFY toggleIsOnChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(int hovered READ hovered NOTIFY hoveredChanged)
public:
    // Takes the scoped store by value and moves it into the adapter, with this object as the
    // adapter's owner.
    explicit GalleryViewModel(platform::store::ScopedStore<Gallery::State, Gallery::Action> store)
        : adapter_(this, std::move(store)) {
        // Each watch pairs one State field with its NOTIFY signal. Only toggleIsOn, name and
        // hovered are watched; cursor and lastAction have no property here.
        adapter_.watch([](const Gallery::State& s) { return s.toggleIsOn; }, &GalleryViewModel::toggleIsOnChanged);
        adapter_.watch([](const Gallery::State& s) { return s.name; }, &GalleryViewModel::nameChanged);
        adapter_.watch([](const Gallery::State& s) { return s.hovered; }, &GalleryViewModel::hoveredChanged);
    }
    bool toggleIsOn() const { return adapter_.state().toggleIsOn; }
    QString name() const { return adapter_.state().name; }
    int hovered() const { return adapter_.state().hovered; }
    // Each invokable only sends the matching action. State changes reach QML through the watched
    // signals, not through a return value.
    Q_INVOKABLE void setToggle(bool isOn) { adapter_.send(Gallery::Toggle{isOn}); }
    Q_INVOKABLE void edit(const QString& text, int cursor) { adapter_.send(Gallery::Edit{text, cursor}); }
    Q_INVOKABLE void hover(int action, bool inside) { adapter_.send(Gallery::Hover{action, inside}); }
    Q_INVOKABLE void act(int action) { adapter_.send(Gallery::Act{action}); }

signals:
    void toggleIsOnChanged();
    void nameChanged();
    void hoveredChanged();

private:
    uikit::StoreAdapter<Gallery::State, Gallery::Action> adapter_;
};
