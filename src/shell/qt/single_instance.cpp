#include "shell/qt/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cerrno>

#include "exchange/address_check.h"

namespace orvalis {
namespace {

// A show request is "show", then a space and an activation token when the later start has one,
// then a line end. A copy from before tokens answers only the bare request, so a start whose
// token went unanswered asks once more without it.
const QByteArray kShowRequest = "show\n";
const QByteArray kShowWithToken = "show ";
const QByteArray kShownReply = "shown\n";
// A later start with addresses sends "add ", one address and a line end for each, then "done";
// each address is answered with a line ("added", "listed", or "refused " and why), the "done"
// with "done". A copy from before addresses drops the connection at the first "add".
const QByteArray kAddRequest = "add ";
const QByteArray kDoneRequest = "done\n";
const QByteArray kDoneReply = "done\n";
const QByteArray kNoTaker = "refused this copy takes no addresses";
// How long a start waits for a copy that holds the lock but has not answered yet; a copy that
// is just starting needs a moment before it listens.
constexpr int kAnswerWaitMs = 3000;
constexpr int kRetryPauseMs = 100;
// A connection that sends nothing useful is dropped after this long.
constexpr int kRequestLimitMs = 5000;
constexpr qsizetype kLongestToken = 256;
constexpr qsizetype kLongestRequest =
    std::max<qsizetype>(kLongestToken, kMaxImportedAddressBytes) + 16;

// Tokens are opaque to us but printable and without spaces; anything else is not passed on.
bool UsableToken(const QByteArray& token) {
    if (token.isEmpty() || token.size() > kLongestToken) {
        return false;
    }
    return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// The path with the part that exists resolved through its links, so that two spellings of one
// folder give one name even before the folder is created.
QString ResolvedFolder(const QString& path) {
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString missing;
    while (!QFileInfo::exists(existing)) {
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        missing.prepend(existing.mid(slash));
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
    return QDir::cleanPath(QFileInfo(existing).canonicalFilePath() + missing);
}

// The profile lives in the user's configuration folder; each folder gets its own instance.
QString InstanceKey() {
    const QString folder =
        ResolvedFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    const QByteArray hash =
        QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(8);
    return QStringLiteral("orvalis-pro-%1-%2")
        .arg(QString::number(getuid()), QString::fromLatin1(hash));
}

// A folder of ours that nobody else can enter: made with mode 0700 where missing, and taken
// only when it is a real folder (no link), owned by this user and closed to others.
bool PrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat status {};
    return ::lstat(native.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// The user's private runtime folder; where the session has none, a private folder of our own in
// the temporary folder, or failing that in the user's cache folder. Others must not reach the
// lock or the socket: a socket in the shared temporary folder would take anybody's requests.
QString RuntimeFolder() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!runtime.isEmpty()) {
            return runtime;
        }
    }
    const QString user = QString::number(::getuid());
    const QString temporary = QDir::tempPath() + QStringLiteral("/orvalis-pro-") + user;
    if (PrivateFolder(temporary)) {
        return temporary;
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    const QString inCache = cache + QStringLiteral("/orvalis-pro-") + user;
    PrivateFolder(inCache);
    return inCache;  // in the user's own home, whatever its mode
}

}  // namespace

SingleInstance::SingleInstance(QObject* parent)
    : QObject(parent),
      pathBase_(RuntimeFolder() + QLatin1Char('/') + InstanceKey()),
      lockPath_(pathBase_ + QStringLiteral(".lock")),
      socketPath_(pathBase_ + QStringLiteral(".socket")),
      lock_(lockPath_) {
    // A running copy keeps its lock for days: only a lock whose process is gone is stale, never
    // one that is merely old.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) {
        server_->close();
    }
}

SingleInstance::Claim SingleInstance::TryClaim() {
    problem_.clear();
    const QDeadlineTimer deadline(kAnswerWaitMs);
    for (;;) {
        // tryLock takes over a lock whose process has died.
        if (lock_.tryLock(0)) {
            if (!Listen()) {
                // The profile is ours all the same; only later starts cannot reach this copy.
                qWarning("Cannot take requests from later starts at %s: %s",
                         qUtf8Printable(socketPath_), qUtf8Printable(problem_));
                problem_.clear();
            }
            return Claim::First;
        }
        if (lock_.error() != QLockFile::LockFailedError) {
            problem_ = QStringLiteral("cannot create the lock file %1").arg(lockPath_);
            return Claim::Failed;
        }
        const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
        if (UsableToken(token) && AskOtherToShow(kShowWithToken + token + '\n', deadline)) {
            return Claim::OtherShown;
        }
        if (AskOtherToShow(kShowRequest, deadline)) {
            return Claim::OtherShown;
        }
        if (deadline.hasExpired()) {
            break;
        }
        QThread::msleep(static_cast<unsigned long>(
            std::clamp<qint64>(deadline.remainingTime(), 0, kRetryPauseMs)));
    }
    problem_ = QStringLiteral("another copy is running for this profile but does not answer");
    return Claim::Failed;
}

bool SingleInstance::Listen() {
    // The lock is ours, so a socket file left here belongs to a copy that has died.
    QLocalServer::removeServer(socketPath_);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            Serve(socket);
        }
    });
    if (server_->listen(socketPath_)) {
        return true;
    }
    problem_ = server_->errorString();
    delete server_;
    server_ = nullptr;
    return false;
}

void SingleInstance::Serve(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kRequestLimitMs, socket, [socket] { socket->abort(); });
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Answer(socket); });
}

void SingleInstance::Answer(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        const QByteArray request = socket->readLine(kLongestRequest + 1);
        if (!request.endsWith('\n')) {
            // Longer than any request: the rest of it must not be read as one.
            socket->abort();
            return;
        }
        if (request.startsWith(kAddRequest)) {
            const QByteArray address =
                request.mid(kAddRequest.size(), request.size() - kAddRequest.size() - 1);
            const QByteArray answer = taker_ ? taker_(address.toStdString()) : kNoTaker;
            socket->write(answer + '\n');
            continue;
        }
        if (request == kDoneRequest) {
            socket->write(kDoneReply);
        } else if (request == kShowRequest) {
            socket->write(kShownReply);
            emit showRequested({});
        } else if (request.startsWith(kShowWithToken)) {
            const QByteArray token =
                request.mid(kShowWithToken.size(), request.size() - kShowWithToken.size() - 1);
            if (UsableToken(token)) {
                socket->write(kShownReply);
                emit showRequested(token);
            }
        }
        socket->disconnectFromServer();
        return;
    }
    if (socket->bytesAvailable() > kLongestRequest) {
        socket->abort();
    }
}

SingleInstance::Hold SingleInstance::TryHold() {
    problem_.clear();
    if (lock_.tryLock(0)) {
        return Hold::Held;
    }
    if (lock_.error() == QLockFile::LockFailedError) {
        return Hold::OtherRuns;
    }
    problem_ = QStringLiteral("cannot create the lock file %1").arg(lockPath_);
    return Hold::Failed;
}

std::vector<QByteArray> SingleInstance::OfferAddresses(const std::vector<std::string>& addresses) {
    problem_ = QStringLiteral("the running copy did not take the addresses");
    const QDeadlineTimer deadline(kRequestLimitMs);
    const auto remaining = [&deadline] {
        return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, kRequestLimitMs));
    };
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(remaining())) {
        return {};
    }
    QByteArray request;
    for (const std::string& address : addresses) {
        request += kAddRequest + QByteArray::fromStdString(address) + '\n';
    }
    socket.write(request + kDoneRequest);
    std::vector<QByteArray> answers;
    while (!deadline.hasExpired()) {
        while (socket.canReadLine()) {
            const QByteArray line = socket.readLine(kLongestRequest + 1);
            if (line == kDoneReply) {
                if (answers.size() != addresses.size()) {
                    return {};
                }
                problem_.clear();
                return answers;
            }
            answers.push_back(line.chopped(line.endsWith('\n') ? 1 : 0));
        }
        if (!socket.waitForReadyRead(remaining())) {
            break;
        }
    }
    return {};
}

bool SingleInstance::AskOtherToShow(const QByteArray& request, const QDeadlineTimer& deadline) {
    const auto remaining = [&deadline] {
        return static_cast<int>(std::clamp<qint64>(deadline.remainingTime(), 1, kAnswerWaitMs));
    };
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(remaining())) {
        return false;
    }
    socket.write(request);
    if (!socket.waitForBytesWritten(remaining())) {
        return false;
    }
    // The reply says the other copy's event loop took the request, not just its socket.
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() <= kLongestRequest &&
           socket.waitForReadyRead(remaining())) {
        reply += socket.readAll();
    }
    return reply == kShownReply;
}

}  // namespace orvalis
