#pragma once
// The pairing QR image lives in common/qr (the installer draws its code the same way); Cindral's
// code names it in its own namespace.

#include "common/qr/QRCode.h"

namespace cindral {

using common::generateQRCode;
using common::qrModulePixels;
using common::qrQuietZoneModules;

}  // namespace cindral
