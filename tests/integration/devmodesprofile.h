#pragma once
// The built application run in a developer mode over a sentinel profile: preferences with a server, a
// history file, a usage-event queue, the keyring's history key absent, and a stand-in for a running copy
// holding the single-instance socket. Everything is compared before and after the run.
#include "platform/linux/secretstore_libsecret.h"
#include "settings/keychain.h"
#include "waitforanswer.h"

#include <QDirIterator>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace brevanto::test {

struct ModeRun {
    int status = -1;
    QStringList lines; // standard output
    QStringList errors; // standard error
};

class DevModeProfile {
public:
    // Makes the profile and starts listening where a running copy would.
    bool prepare()
    {
        if (!m_dir.isValid())
            return false;
        for (const char* sub : { "config/brevanto", "data/Brevanto", "state", "run" })
            QDir().mkpath(path(QString::fromLatin1(sub)));
        QFile::setPermissions(
            path(QStringLiteral("run")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        write(QStringLiteral("config/brevanto/com.brevanto.app.json"),
            R"({"ServerURL": "http://127.0.0.1:9", "onboardingDone": true, "appearance": "dark"})");
        write(QStringLiteral("data/Brevanto/history.enc"), QByteArray(64, '\x5a'));
        write(QStringLiteral("data/Brevanto/pending-events.json"), "[]");
        test::waitForAnswer<bool>(
            [&](auto done) { m_secrets.remove(Keychain::service, Keychain::historyKeyAccount, done); });
        m_before = files();
        QLocalServer::removeServer(socketPath());
        return m_runningCopy.listen(socketPath());
    }

    [[nodiscard]] QString path(const QString& sub) const { return m_dir.filePath(sub); }
    [[nodiscard]] QString socketPath() const { return path(QStringLiteral("run/com.brevanto.app.socket")); }

    // Runs the application with these arguments to its end, with `extra` added to its environment and the
    // variables named in `unset` taken out.
    ModeRun run(const QStringList& arguments, const QProcessEnvironment& extra = {}, int timeoutMs = 60000,
        const QStringList& unset = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        env.insert(extra);
        for (const QString& name : unset)
            env.remove(name);
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/src/brevanto"), arguments);
        ModeRun result;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(2000);
            return result;
        }
        result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        const auto split = [](const QByteArray& bytes) {
            QStringList lines = QString::fromUtf8(bytes).split(u'\n');
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            return lines;
        };
        result.lines = split(process.readAllStandardOutput());
        result.errors = split(process.readAllStandardError());
        return result;
    }

    // The profile is as it was: the same files with the same bytes, no keyring item, no contact with the
    // running copy's socket.
    void verifyUntouched()
    {
        const auto after = files();
        QCOMPARE(after.keys(), m_before.keys());
        for (auto it = m_before.cbegin(); it != m_before.cend(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        const auto key = test::waitForAnswer<SecretStore::ReadResult>(
            [&](auto done) { m_secrets.read(Keychain::service, Keychain::historyKeyAccount, done); });
        QVERIFY(key);
        QCOMPARE(key->status, SecretStore::Status::NotFound);
        QVERIFY(!m_runningCopy.waitForNewConnection(0));
        QVERIFY(!m_runningCopy.hasPendingConnections());
    }

private:
    void write(const QString& sub, const QByteArray& bytes)
    {
        QFile file(path(sub));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Every file of the profile but the socket, by relative path.
    QMap<QString, QByteArray> files() const
    {
        QMap<QString, QByteArray> all;
        QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (file == socketPath())
                continue;
            QFile f(file);
            all.insert(QDir(m_dir.path()).relativeFilePath(file), f.open(QIODevice::ReadOnly) ? f.readAll() : "?");
        }
        return all;
    }

    QTemporaryDir m_dir;
    LibsecretStore m_secrets;
    QLocalServer m_runningCopy;
    QMap<QString, QByteArray> m_before;
};

} // namespace brevanto::test
