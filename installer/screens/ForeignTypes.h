#pragma once
// The installer's services that its screens use from QML without owning their code: the pairing
// step's view model (each pairing screen makes its own) and the extension detection (the main view
// hands its one instance down).

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "installer/browsers/BrowserExtensionInstallerViewModel.h"
#include "installer/pairing/PrimeQRInstallerViewModel.h"

namespace installer {

struct PrimeQRInstallerViewModelForeign {
    Q_GADGET
    QML_FOREIGN(installer::PrimeQRInstallerViewModel)
    QML_NAMED_ELEMENT(PrimeQRInstallerViewModel)
};

struct BrowserExtensionInstallerViewModelForeign {
    Q_GADGET
    QML_FOREIGN(installer::BrowserExtensionInstallerViewModel)
    QML_NAMED_ELEMENT(BrowserExtensionInstallerViewModel)
    QML_UNCREATABLE("The main view owns the extension detection.")
};

}  // namespace installer
