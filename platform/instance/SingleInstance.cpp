#include "platform/instance/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/bundle/Bundle.h"
#include "platform/core/SystemError.h"
#include "platform/log/SystemLog.h"

namespace platform::instance {

namespace {

using platform::log::LogLevel;

// The hand-over's one request and its answer.
constexpr char request[] = "activate";
constexpr char answer[] = "ok";
constexpr qint64 longestLine = 64;
// What the lock file holds is a process id and a path: anything longer is not ours.
constexpr qint64 largestLockFile = 4096;
// Connections a running copy serves at once; a peer gets this long to say what it wants.
constexpr int mostConnections = 8;
constexpr int peerSilence = 5000;

// The user a connected local socket's peer runs as; none when the system does not say.
std::optional<uid_t> peerUser(qintptr descriptor) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 || ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::nullopt;
    return credentials.uid;
}

// What the copy holding the lock wrote into it.
struct Holder {
    qint64 pid = 0;
    QString socket;
};

Holder readHolder(int fd) {
    char bytes[largestLockFile];
    const ssize_t read = ::pread(fd, bytes, sizeof bytes, 0);
    if (read <= 0) return {};
    const QList<QByteArray> lines = QByteArray(bytes, int(read)).split('\n');
    Holder holder;
    holder.pid = lines.value(0).trimmed().toLongLong();
    // A whole line, not one half written. Only an absolute path names the copy's socket: a relative
    // one would be looked for in this start's temporary folder, where anyone may have put one.
    if (lines.size() > 2 && lines.value(1).startsWith('/')) holder.socket = QFile::decodeName(lines.value(1));
    return holder;
}

bool fitsSocketAddress(const QString& path) {
    return QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path));
}

// Whether `folder` is a folder of this user's alone: itself (not a link), the user's, mode 0700.
bool isPrivateFolder(const QString& folder) {
    struct stat status {};
    return folder.startsWith(QLatin1Char('/')) && ::lstat(QFile::encodeName(folder).constData(), &status) == 0 &&
           S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

void writeLog(LogLevel level, const QString& message) {
    platform::log::SystemLog::write(platform::log::LogRecord{platform::Bundle::main().identifier(),
                                                             QStringLiteral("BUSINESS_RULE"), level,
                                                             QStringLiteral("[SingleInstance] ") + message});
}

// The process id the updater named as the copy this one replaces (0: none). The variable is not
// handed on to what this program starts.
qint64 takeReplacedCopy() {
    const qint64 pid = qEnvironmentVariable(SingleInstance::relaunchVariable).trimmed().toLongLong();
    qunsetenv(SingleInstance::relaunchVariable);
    return pid > 0 ? pid : 0;
}

// Asks the copy listening at `path` to come to the front; true once it said it will.
bool handOverTo(const QString& path, const QDeadlineTimer& deadline) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(std::min<qint64>(1000, std::max<qint64>(1, deadline.remainingTime())))))
        return false;
    // Only a copy of this user's own takes the request.
    if (peerUser(socket.socketDescriptor()) != ::geteuid()) return false;
    socket.write(QByteArray(request) + '\n');
    if (!socket.waitForBytesWritten(int(std::max<qint64>(1, deadline.remainingTime())))) return false;
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > longestLine || deadline.hasExpired()) return false;
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) return false;
    }
    return socket.readLine(longestLine + 1).trimmed() == answer;
}

}  // namespace

SingleInstance::SingleInstance(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    if (options_.dataDirectory.isEmpty())
        options_.dataDirectory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();
    if (!privateFolder_.isEmpty()) ::rmdir(privateFolder_.constData());
    // The lock stays held until the process has ended: a copy started meanwhile must not find the
    // data free while this one still writes on its way out.
    (void)lock_.release();
}

QString SingleInstance::lockPath() const {
    return options_.dataDirectory.isEmpty() ? QString()
                                            : QDir(options_.dataDirectory).filePath(QString::fromLatin1(lockFileName));
}

SingleInstance::Start SingleInstance::claim() {
    const QString path = lockPath();
    const auto unguarded = [&](const QString& why) {
        writeLog(LogLevel::fault,
                 QStringLiteral("%1 runs without the guard against a second copy: %2").arg(options_.program, why));
        return Start::first;
    };
    if (path.isEmpty()) return unguarded(QStringLiteral("it has no data folder"));
    if (!QDir().mkpath(options_.dataDirectory))
        return unguarded(QStringLiteral("%1: the folder cannot be made").arg(options_.dataDirectory));
    const QByteArray native = QFile::encodeName(path);

    const qint64 replaced = takeReplacedCopy();
    const QDeadlineTimer replacing(options_.relaunchBound);
    std::optional<QDeadlineTimer> handingOver;  // from the first try to reach the running copy
    bool toldWaiting = false;
    bool replacedOnce = false;
    for (;;) {
        UniqueDescriptor lock(::open(native.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
        struct stat status {};
        if (!lock.valid() && errno != ELOOP)
            return unguarded(path + QStringLiteral(": ") + platform::systemErrorText(errno));
        if (!lock.valid() || ::fstat(lock.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            // Something else at the lock's path (a link, a FIFO): the lock file takes its place.
            if (replacedOnce || ::unlink(native.constData()) != 0)
                return unguarded(path + QStringLiteral(": not a regular file"));
            replacedOnce = true;
            continue;
        }
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            lock_ = std::move(lock);
            listen();
            return Start::first;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return unguarded(path + QStringLiteral(": ") + platform::systemErrorText(errno));
        const Holder holder = readHolder(lock.get());
        lock.close();

        if (replaced && holder.pid == replaced && !replacing.hasExpired()) {
            if (!toldWaiting)
                writeLog(LogLevel::info, QStringLiteral("%1 waits for the copy it replaces (process %2) to end")
                                             .arg(options_.program)
                                             .arg(replaced));
            toldWaiting = true;
            QThread::msleep(50);
            continue;
        }
        if (!handingOver) handingOver = QDeadlineTimer(options_.handOverBound);
        if (!holder.socket.isEmpty() && handOverTo(holder.socket, *handingOver)) {
            writeLog(LogLevel::info,
                     QStringLiteral("%1 already runs (process %2): it comes to the front, and this start ends")
                         .arg(options_.program)
                         .arg(holder.pid));
            return Start::handedOver;
        }
        if (handingOver->hasExpired()) {
            writeLog(LogLevel::error, QStringLiteral("%1 already runs (process %2) and did not answer: this start ends")
                                          .arg(options_.program)
                                          .arg(holder.pid));
            return Start::failed;
        }
        // The running copy may still be starting: it writes where it listens once it does.
        QThread::msleep(100);
    }
}

std::optional<int> SingleInstance::claimOrExitStatus() {
    switch (claim()) {
        case Start::first:
            return std::nullopt;
        case Start::handedOver:
            return 0;
        case Start::failed:
            return 1;
    }
    return 1;
}

QString SingleInstance::socketPath() {
    // Beside the lock where the path fits a local socket's address.
    const QString beside = QDir(options_.dataDirectory).absoluteFilePath(QString::fromLatin1(socketFileName));
    if (fitsSocketAddress(beside)) return beside;
    // Else in the user's runtime folder, under a name of this data folder's own, where that folder
    // is the user's alone.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QByteArray tag =
        QCryptographicHash::hash(QFile::encodeName(lockPath()), QCryptographicHash::Sha256).toHex().left(16);
    const QString inRuntime = QDir(runtime).filePath(QStringLiteral("korvi-instance-") + QString::fromLatin1(tag) +
                                                     QStringLiteral(".socket"));
    if (isPrivateFolder(runtime) && fitsSocketAddress(inRuntime)) return inRuntime;
    // Else in a folder of its own that this copy makes in the temporary folder, under a name no one
    // can guess (mode 0700), and removes as it ends.
    QString temporary = QDir::tempPath();
    if (!temporary.startsWith(QLatin1Char('/'))) temporary = QStringLiteral("/tmp");
    QByteArray folder = QFile::encodeName(temporary) + "/korvi-instance-XXXXXX";
    if (!::mkdtemp(folder.data())) {
        writeLog(LogLevel::error, QStringLiteral("%1 cannot make a folder for its socket in %2: %3")
                                      .arg(options_.program, temporary, platform::systemErrorText(errno)));
        return {};
    }
    const QString inFolder = QFile::decodeName(folder) + QLatin1Char('/') + QString::fromLatin1(socketFileName);
    if (!fitsSocketAddress(inFolder)) {
        ::rmdir(folder.constData());
        writeLog(LogLevel::error,
                 QStringLiteral("%1 cannot listen for later starts: %2 is too long for a socket's address")
                     .arg(options_.program, inFolder));
        return {};
    }
    privateFolder_ = folder;
    return inFolder;
}

void SingleInstance::listen() {
    QString socketPath = this->socketPath();
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(mostConnections);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) serve(socket);
    });
    // What a copy that ended without closing left here is no one's: this copy holds the lock.
    if (!socketPath.isEmpty()) QLocalServer::removeServer(socketPath);
    if (!socketPath.isEmpty() && !server_->listen(socketPath)) {
        writeLog(LogLevel::error, QStringLiteral("%1 cannot listen for later starts at %2: %3")
                                      .arg(options_.program, socketPath, server_->errorString()));
        socketPath.clear();
        if (!privateFolder_.isEmpty()) ::rmdir(privateFolder_.constData());
        privateFolder_.clear();
    }
    // Who holds the lock and where it listens; a start that reads this before it is whole tries again.
    const QByteArray holder = QByteArray::number(qint64(::getpid())) + '\n' + QFile::encodeName(socketPath) + '\n';
    if (::ftruncate(lock_.get(), 0) != 0 ||
        ::pwrite(lock_.get(), holder.constData(), size_t(holder.size()), 0) != holder.size())
        writeLog(LogLevel::error, QStringLiteral("%1 cannot say where it listens: %2: %3")
                                      .arg(options_.program, lockPath(), platform::systemErrorText(errno)));
}

void SingleInstance::serve(QLocalSocket* socket) {
    if (connections_ >= mostConnections || peerUser(socket->socketDescriptor()) != ::geteuid()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++connections_;
    connect(socket, &QObject::destroyed, this, [this] { --connections_; });
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto* silence = new QTimer(socket);
    silence->setSingleShot(true);
    connect(silence, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    silence->start(peerSilence);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > longestLine) {
                socket->abort();
                socket->deleteLater();
            }
            return;
        }
        const QByteArray line = socket->readLine(longestLine + 1).trimmed();
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        if (line != request) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->write(QByteArray(answer) + '\n');
        socket->disconnectFromServer();
        writeLog(
            LogLevel::info,
            QStringLiteral("A later start of %1 handed over: the window comes to the front").arg(options_.program));
        emit handOverRequested();
    });
}

void bringToFront(QWindow* window) {
    if (!window) return;
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

}  // namespace platform::instance
