#pragma once
// A pairing QR code (Cindral's and the installer's) as an image: the given bytes at error-correction
// level M, each module 3 by 3 pixels, black on white with a quiet zone of four modules.

#include <QByteArray>
#include <QImage>

namespace common {

inline constexpr int qrModulePixels = 3;
inline constexpr int qrQuietZoneModules = 4;

// An empty (null) image when the bytes cannot be encoded.
QImage generateQRCode(const QByteArray& data);

}  // namespace common
