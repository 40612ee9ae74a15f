#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace brevanto {

// One running copy per user: the first start listens on a socket in $XDG_RUNTIME_DIR; a later start hands
// its arguments to it and exits.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // name: the socket's full path.
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    static QString defaultName();

    // True when this process is now the running copy. False when another copy took the arguments.
    bool start(const QStringList& arguments);

signals:
    // A later start's arguments (without the program name).
    void messageReceived(const QStringList& arguments);

private:
    bool sendToRunning(const QStringList& arguments);
    void readFrom(class QLocalSocket* socket);

    QString m_name;
    QLocalServer m_server;
};

} // namespace brevanto
