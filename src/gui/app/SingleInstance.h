#pragma once
// One running program per user. The first start listens on a local socket; a later start
// connects, asks the running program to show itself (event 1330 to the main frame) and ends. A
// later start with a project file (a double-click in the file manager) hands its path over, and
// the running program opens it.
//
// The socket's name is the program's GUID followed by the user: on one machine every user runs
// an instance of their own, and nobody can wake (or block) another user's program. The socket is
// accessible to its owner only.

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace kel {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kGuid = "6D2A9C41-7E35-4B08-A1F3-5C09E84B27DA";

    // The standard name for the current user.
    static QString DefaultName();

    explicit SingleInstance(QString name, QObject* parent = nullptr);

    // True when this is the first instance (it listens from now on); false when another instance
    // runs and has been told to show itself, and to open `fileToOpen` when that is not empty.
    bool Claim(const QString& fileToOpen = QString());
    // Receives event 1330 whenever a later start knocks; may be set after Claim.
    void SetTarget(QObject* target) { m_target = target; }
    // Receives the file a later start hands over (as that start gave it, an absolute path),
    // from the event loop after the knock: it may ask the user things.
    void SetOpenHandler(std::function<void(const QString&)> handler) {
        m_openHandler = std::move(handler);
    }

    const QString& Name() const { return m_name; }

private:
    void OnConnection();

    QString m_name;
    QLocalServer m_server;
    QPointer<QObject> m_target;
    std::function<void(const QString&)> m_openHandler;
};

} // namespace kel
