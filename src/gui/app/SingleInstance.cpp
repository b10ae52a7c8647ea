#include "app/SingleInstance.h"

#include "common/AppEvents.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace kel {

namespace {
constexpr char kWakeMessage[] = "1330\n";
// "open " and the file's path in base64 of its UTF-8 (any character a file name may hold, a line
// break included, passes), then a line break.
constexpr char kOpenPrefix[] = "open ";
constexpr int kWaitMs = 1000;
} // namespace

QString SingleInstance::DefaultName() {
#ifdef Q_OS_UNIX
    const QString user = QString::number(::getuid());
#else
    const QString user = qEnvironmentVariable("USERNAME");
#endif
    return QString("%1-%2").arg(kGuid, user);
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), m_name(std::move(name)) {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

bool SingleInstance::Claim(const QString& fileToOpen) {
    // Two starts at the same moment must not both find no one and both listen.
    QLockFile guard(QDir(QDir::tempPath()).filePath(m_name + ".lock"));
    guard.tryLock(3 * kWaitMs);

    QLocalSocket peer;
    peer.connectToServer(m_name);
    if (peer.waitForConnected(kWaitMs)) {
        peer.write(fileToOpen.isEmpty() ? QByteArray(kWakeMessage)
                                        : kOpenPrefix + fileToOpen.toUtf8().toBase64() + '\n');
        peer.waitForBytesWritten(kWaitMs);
        peer.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket left by a program that crashed is taken over.
    QLocalServer::removeServer(m_name);
    if (!m_server.listen(m_name))
        qWarning("Another start of the program cannot find this one: %s",
                 qPrintable(m_server.errorString()));
    return true;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // The knock may be there before anything is connected, or only be noticed with the
        // hang-up (on Windows a pipe whose client wrote and closed at once): it is looked for on
        // arrival, on every read and when the caller has gone.
        auto knock = [this, socket] {
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(1 << 20);
            socket->disconnectFromServer();
            QString file;
            if (line.startsWith(kOpenPrefix) && line.endsWith('\n'))
                file = QString::fromUtf8(
                    QByteArray::fromBase64(line.mid(int(sizeof kOpenPrefix) - 1).chopped(1),
                                           QByteArray::AbortOnBase64DecodingErrors));
            else if (line != kWakeMessage)
                return; // not a start of this program
            if (m_target)
                QCoreApplication::postEvent(m_target, new AppEvent(kEventShowLogin));
            if (!file.isEmpty() && m_openHandler)
                QMetaObject::invokeMethod(
                    this, [this, file] { m_openHandler(file); }, Qt::QueuedConnection);
        };
        connect(socket, &QLocalSocket::readyRead, this, knock);
        connect(socket, &QLocalSocket::disconnected, this, [socket, knock] {
            knock();
            socket->deleteLater();
        });
        knock();
    }
}

} // namespace kel
