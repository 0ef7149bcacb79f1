#pragma once
// The delete confirmation's state: what it asks about (resolved once, when it opens, from the row
// acted on or the selection), its title and sentence, whether its buttons answer, and the delete
// itself, which removes exactly what the sentence named.

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>
#include <optional>

#include "main-app/browser/DeletionState.h"

namespace cindral {

class MainPageViewModel;

class DeletionConfirmation : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The sentence as styled text: bold runs in <b>, line breaks as <br/>, names escaped.
    Q_PROPERTY(QString confirmationHtml READ confirmationHtml NOTIFY changed)
    // The buttons answer only while no result message is up.
    Q_PROPERTY(bool canAnswer READ canAnswer NOTIFY changed)
public:
    explicit DeletionConfirmation(MainPageViewModel* viewModel, QObject* parent = nullptr);

    const DeletionState& state() const { return state_; }
    bool isShown() const { return state_.isPending(); }
    QString title() const { return state_.title(); }
    QString confirmationHtml() const { return state_.confirmationHtml(); }
    bool canAnswer() const;

    // Asks about the row with that id (its delete action): the row alone, whatever is selected.
    Q_INVOKABLE void openForRow(const QString& id);
    // Asks about the selection (the action bar): one item, or all selected ones.
    Q_INVOKABLE void openForSelection();
    Q_INVOKABLE void cancel();
    // Closes and deletes what was asked about; the outcome shows as the main page's message.
    Q_INVOKABLE void confirm();
    QCoro::Task<std::optional<bool>> confirmNow();

signals:
    void changed();

private:
    void setState(DeletionState state);

    MainPageViewModel* viewModel_;
    DeletionState state_;
};

}  // namespace cindral
