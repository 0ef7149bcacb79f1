#pragma once
// The create-folder popup's state: the name being typed (forbidden characters are removed as they
// come), the error line and whether create is possible; and the creation itself, in the folder the
// list shows (the top level when none).

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

namespace cindral {

class MainPageViewModel;

class CreateFolderForm : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool isCreateDisabled READ isCreateDisabled NOTIFY changed)
    // The create button's destructive role: an empty or taken name.
    Q_PROPERTY(bool isCreateDestructive READ isCreateDestructive NOTIFY changed)
    // The folder the new one goes into, or the localised "createFolder.alert.allFiles".
    Q_PROPERTY(QString destinationText READ destinationText NOTIFY changed)
public:
    explicit CreateFolderForm(MainPageViewModel* viewModel, QObject* parent = nullptr);

    const QString& name() const { return name_; }
    // Stores the name without forbidden characters.
    void setName(const QString& name);
    // Empty when there is nothing to say: the taken name wins over the length, then a refused
    // name.
    QString errorText() const;
    bool isCreateDisabled() const;
    bool isCreateDestructive() const;
    QString destinationText() const;

    // Empties the name (the popup opens or closes).
    Q_INVOKABLE void reset() { setName(QString()); }
    // Starts creating a folder of the trimmed name and empties the field; does nothing while
    // create is disabled. The result shows as the main page's message.
    Q_INVOKABLE void create();
    QCoro::Task<bool> createNow();

signals:
    void changed();

private:
    MainPageViewModel* viewModel_;
    QString name_;
};

}  // namespace cindral
