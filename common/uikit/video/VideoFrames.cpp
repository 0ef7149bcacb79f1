// Draws the frames of the background video behind the lock screen: a padlock that breathes
// slowly on a dark maroon ground with drifting glows. `frames` writes 14 s at 12 frames a second
// as raw RGBA to standard output (480×270); `still <file.png>` writes the picture shown where the
// video cannot play.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int width = 480;
constexpr int height = 270;
constexpr int framesPerSecond = 12;
constexpr int seconds = 14;

QImage drawFrame(double t) {
    QImage image(width, height, QImage::Format_RGBA8888);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient ground(0, 0, width, height);
    ground.setColorAt(0, QColor(0x4a, 0x06, 0x08));
    ground.setColorAt(1, QColor(0x16, 0x02, 0x03));
    painter.fillRect(image.rect(), ground);

    // Three soft glows drifting on slow circles.
    const struct {
        double cx, cy, radius, speed, phase;
        QColor colour;
    } glows[] = {
        {120, 80, 170, 0.21, 0.0, QColor(0xa0, 0x18, 0x1c, 90)},
        {370, 200, 200, 0.17, 2.1, QColor(0x80, 0x10, 0x30, 80)},
        {260, 40, 130, 0.27, 4.0, QColor(0xc0, 0x40, 0x30, 50)},
    };
    for (const auto& glow : glows) {
        const double angle = glow.phase + t * glow.speed;
        const QPointF centre(glow.cx + 40 * std::cos(angle), glow.cy + 25 * std::sin(angle * 1.3));
        QRadialGradient light(centre, glow.radius);
        light.setColorAt(0, glow.colour);
        light.setColorAt(1, QColor(glow.colour.red(), glow.colour.green(), glow.colour.blue(), 0));
        painter.fillRect(image.rect(), light);
    }

    // The padlock, breathing a little. It stands in the upper middle of the picture (from about
    // 50 to 148 of the 270 rows): the lock screen lays its message and unlock button out from the
    // bottom edge, up to about 200 points high, and at the window's least size (1062 × 635, where
    // the picture is scaled by 2.35 to cover it) they all stay below the padlock's base.
    const double scale = 0.72 * (1.0 + 0.035 * std::sin(t * 2 * M_PI / 4.0));
    painter.translate(width / 2.0, 101);
    painter.scale(scale, scale);
    const QColor line(255, 255, 255, 150);
    QPen pen(line, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(-26, -10);
    shackle.lineTo(-26, -38);
    shackle.arcTo(QRectF(-26, -64, 52, 52), 180, -180);
    shackle.lineTo(26, -10);
    painter.drawPath(shackle);
    painter.setBrush(QColor(255, 255, 255, 40));
    painter.drawRoundedRect(QRectF(-44, -10, 88, 70), 12, 12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(line);
    painter.drawEllipse(QPointF(0, 17), 8, 8);
    painter.drawRoundedRect(QRectF(-3.5, 17, 7, 22), 3, 3);
    painter.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "still") == 0) {
        return drawFrame(0).save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
    }
    if (argc == 2 && std::strcmp(argv[1], "frames") == 0) {
        for (int i = 0; i < framesPerSecond * seconds; ++i) {
            const QImage frame = drawFrame(double(i) / framesPerSecond);
            for (int y = 0; y < height; ++y) {
                if (std::fwrite(frame.constScanLine(y), 4, width, stdout) != size_t(width)) return 1;
            }
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s frames | still <file.png>\n", argv[0]);
    return 2;
}
