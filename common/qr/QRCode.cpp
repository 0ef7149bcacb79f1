#include "common/qr/QRCode.h"

#include <memory>
#include <qrencode.h>

namespace common {

QImage generateQRCode(const QByteArray& data) {
    if (data.isEmpty()) return {};
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) return {};
    const int modules = code->width + 2 * qrQuietZoneModules;
    QImage image(modules * qrModulePixels, modules * qrModulePixels, QImage::Format_Grayscale8);
    image.fill(255);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            if (!(code->data[y * code->width + x] & 1)) continue;
            const int left = (x + qrQuietZoneModules) * qrModulePixels;
            const int top = (y + qrQuietZoneModules) * qrModulePixels;
            for (int dy = 0; dy < qrModulePixels; ++dy) {
                uchar* line = image.scanLine(top + dy);
                for (int dx = 0; dx < qrModulePixels; ++dx) line[left + dx] = 0;
            }
        }
    }
    return image;
}

}  // namespace common
