#include "browser-host/MenuBar.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <unistd.h>

#include "browser-host/DetachedProcess.h"
#include "platform/bundle/Bundle.h"

#ifndef KORVI_INSTALL_ROOT
#define KORVI_INSTALL_ROOT "/opt/korvi"
#endif

namespace host {

namespace {

const QString agentIdentifier = QStringLiteral("com.dravik.KvAgent");

QAction* addTextItem(QMenu& menu, const QString& text) {
    QAction* action = menu.addAction(text);
    action->setEnabled(false);  // text items are not selectable
    return action;
}

bool isAgentBundle(const QString& path) {
    auto bundle = platform::Bundle::load(path);
    return bundle && bundle->identifier() == agentIdentifier;
}

}  // namespace

MenuBarContent::MenuBarContent(AppState& state, QObject* parent)
    : QObject(parent), state_(state), menu_(std::make_unique<QMenu>()), about_(&MenuBarContent::openAgent),
      quit_(&MenuBarContent::quit) {
    addTextItem(*menu_, QStringLiteral("Korvi Agent"));
    menu_->addSeparator();
    browserLine_ = addTextItem(*menu_, QString());
    connectedLine_ = addTextItem(*menu_, QStringLiteral("Connected to your phone"));
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("About")), &QAction::triggered, this, [this] { about_(); });
    connect(menu_->addAction(QStringLiteral("Quit")), &QAction::triggered, this, [this] { quit_(); });
    connect(&state_, &AppState::changed, this, &MenuBarContent::update);
    update();
}

MenuBarContent::~MenuBarContent() = default;

void MenuBarContent::setActions(std::function<void()> about, std::function<void()> quit) {
    about_ = std::move(about);
    quit_ = std::move(quit);
}

void MenuBarContent::update() {
    const auto browser = state_.browser();
    browserLine_->setVisible(browser.has_value());
    if (browser) browserLine_->setText(QStringLiteral("Running for ") + displayName(*browser));
    connectedLine_->setVisible(state_.connected());
}

std::optional<QString> MenuBarContent::agentBundlePath() {
    // Carried inside the agent: <agent>.app/Contents/MacOS/Korvi Browser Host.app
    const QString own = platform::Bundle::main().bundlePath();
    if (!own.isEmpty()) {
        QDir dir(QFileInfo(own).absolutePath());  // .../Contents/MacOS
        if (dir.dirName() == QLatin1String("MacOS") && dir.cdUp() && dir.dirName() == QLatin1String("Contents") && dir.cdUp() &&
            isAgentBundle(dir.absolutePath()))
            return dir.absolutePath();
    }
    const QString installed = QStringLiteral(KORVI_INSTALL_ROOT "/Korvi Agent.app");
    if (isAgentBundle(installed)) return installed;
    return std::nullopt;
}

void MenuBarContent::openAgent() {
    auto path = agentBundlePath();
    if (!path) return;
    auto bundle = platform::Bundle::load(*path);
    if (!bundle) return;
    const QString executable = bundle->infoString(QStringLiteral("CFBundleExecutable"));
    if (executable.isEmpty()) return;
    DetachedProcess::start(QDir(bundle->executableFolderPath()).filePath(executable), {QStringLiteral("/bin")});
}

void MenuBarContent::quit() { ::_exit(0); }

QIcon menuBarImage(const QString& name) {
    const bool active = name.endsWith(QLatin1String("Active"));
    const QString base = active ? name.chopped(6) : name;  // "ChromeKv", "Kv"
    const QString mark = base == QLatin1String("Kv") ? QStringLiteral("K") : base.left(1);
    QPixmap image(22, 22);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(1.5, 1.5, 19, 19), 5, 5);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 22, 22), Qt::AlignCenter, mark);
    if (active) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2e, 0xb8, 0x5c));
        painter.drawEllipse(QRectF(14, 14, 7, 7));
    }
    painter.end();
    return QIcon(image);
}

MenuBar::MenuBar(AppState& state, QObject* parent)
    : QObject(parent), state_(state), content_(state), tray_(new QSystemTrayIcon(this)) {
    tray_->setToolTip(QStringLiteral("Korvi Agent"));
    tray_->setContextMenu(content_.menu());
    connect(&state_, &AppState::changed, this, &MenuBar::update);
    update();
    tray_->show();
}

std::unique_ptr<MenuBar> MenuBar::makeIfAvailable(AppState& state) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
    return std::make_unique<MenuBar>(state);
}

void MenuBar::update() { tray_->setIcon(menuBarImage(state_.iconName())); }

}  // namespace host
