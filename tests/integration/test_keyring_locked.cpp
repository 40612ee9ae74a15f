// The secret store, the keychain and the history over a private D-Bus session of their own: first with a
// Secret Service whose start never completes, then with a password-protected gnome-keyring that is locked
// and later unlocked through its control socket. No unlock prompt can be shown here (no prompter on this
// bus), so every unlock request is dismissed, as when the user closes the prompt.
#include "core/defaults.h"
#include "core/log.h"
#include "history/historystore.h"
#include "platform/linux/secretstore_libsecret.h"
#include "settings/keychain.h"
#include "settings/settings.h"
#include "virtualscheduler.h"
#include "waitforanswer.h"

#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

using namespace brevanto;
using namespace std::chrono_literals;
using Status = SecretStore::Status;

namespace {

const QString kPassword = QStringLiteral("correct horse");

SecretStore::ReadResult read(SecretStore& store, const QString& service, const QString& account)
{
    return test::waitForAnswer<SecretStore::ReadResult>([&](auto done) {
        store.read(service, account, done);
    }).value_or(SecretStore::ReadResult { Status::Found, QStringLiteral("<no answer>") });
}

std::optional<QString> historyKey(Keychain& keychain)
{
    return test::waitForAnswer<std::optional<QString>>([&](auto done) {
        keychain.historyKey(done);
    }).value_or(QStringLiteral("<no answer>"));
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestLockedKeyring final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const char* sub : { "services", "data", "run", "config", "history" })
            QVERIFY(QDir().mkpath(path(sub)));
        QFile::setPermissions(path("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // A Secret Service whose start never completes: the bus gives up after its start time-out.
        writeFile(path("services/org.freedesktop.secrets.service"),
            "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 4\n");
        writeFile(path("bus.conf"),
            QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir=%1</listen>\n"
                           "<servicedir>%2</servicedir>\n"
                           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>\n"
                           "<limit name=\"service_start_timeout\">2000</limit></busconfig>\n")
                .arg(path("run"), path("services"))
                .toUtf8());
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--config-file=") + path("bus.conf"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        QVERIFY(m_bus.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 5000);
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(m_address.startsWith(QStringLiteral("unix:")));
        // Every D-Bus user in this process (libsecret included) connects to this bus from now on.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        Log::setPathForTesting(path("config/debug.log"));
    }

    void cleanupTestCase()
    {
        for (QProcess* p : { &m_keyring, &m_bus }) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    // The quit's wait for the keyring has a bound: the call still waiting then is cancelled and answers, and a
    // call made afterwards is not cancelled with it (it waits for the service as long as the bus does).
    void finishGivesUpAtItsBound()
    {
        LibsecretStore store;
        std::optional<Status> first;
        store.read(
            Keychain::service, Keychain::historyKeyAccount, [&](SecretStore::ReadResult r) { first = r.status; });
        QElapsedTimer clock;
        clock.start();
        store.finish(300ms);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QStringLiteral("finish took %1 ms").arg(clock.elapsed())));
        QCOMPARE(first, std::optional(Status::Unavailable));
        clock.restart();
        QCOMPARE(read(store, Keychain::service, Keychain::historyKeyAccount).status, Status::Unavailable);
        QVERIFY2(clock.elapsed() >= 1000, "the call after finish() was cancelled too");
    }

    // The bus takes two seconds to give up on the service; meanwhile the event loop keeps running, and the
    // answer is "unavailable", never "no such item".
    void aServiceThatNeverStartsHoldsNothingUp()
    {
        LibsecretStore store;
        Keychain keychain(store);
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longestGap = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        tick.start(20);
        const auto answer = read(store, Keychain::service, Keychain::historyKeyAccount);
        QCOMPARE(answer.status, Status::Unavailable);
        QVERIFY2(clock.elapsed() >= 1500, "the service start was not waited for");
        QVERIFY2(longestGap < 500, qPrintable(QStringLiteral("the event loop stalled for %1 ms").arg(longestGap)));
        QCOMPARE(historyKey(keychain), std::nullopt);
    }

    void aLockedKeyringNeverCostsTheHistory()
    {
        QFile::remove(path("services/org.freedesktop.secrets.service"));
        startKeyring();

        // A history sealed under the keyring's key.
        Defaults defaults(path("config"), Defaults::appDomain);
        Settings settings(defaults);
        test::VirtualScheduler scheduler;
        LibsecretStore store;
        const HistoryEntry entry { .date = scheduler.wallNow(),
            .source = QStringLiteral("kept"),
            .translation = QStringLiteral("guardado"),
            .sourceLanguage = QStringLiteral("en"),
            .targetLanguage = QStringLiteral("es"),
            .mode = HistoryEntry::Mode::Typing,
            .action = HistoryEntry::Action::Copied };
        QString key;
        {
            Keychain keychain(store);
            const auto made = historyKey(keychain);
            QVERIFY(made && !made->isEmpty());
            key = *made;
            HistoryStore history(path("history"), keychain, settings, scheduler, nullptr);
            history.load();
            QTRY_VERIFY_WITH_TIMEOUT(history.isLoaded(), 10000);
            history.save(entry, HistoryEntry::Action::Copied);
            scheduler.advance(1s);
        }
        const QByteArray sealed = fileBytes(path("history/history.enc"));
        QVERIFY(!sealed.isEmpty());

        lockLoginCollection();
        // The item is there but locked and the unlock is dismissed: unavailable, and no new key. An item that is
        // not there is no more than unavailable either: a locked collection may hide it, and "no item" would
        // make a new history key or register a new installation.
        QCOMPARE(read(store, Keychain::service, Keychain::historyKeyAccount).status, Status::Unavailable);
        QCOMPARE(read(store, Keychain::service, QStringLiteral("never-stored")).status, Status::Unavailable);
        {
            const qsizetype logBefore = fileBytes(path("config/debug.log")).size();
            Keychain keychain(store);
            HistoryStore history(path("history"), keychain, settings, scheduler, nullptr);
            history.load();
            QTRY_VERIFY_WITH_TIMEOUT(history.isLoaded(), 10000);
            QVERIFY(history.entries().isEmpty());
            // The file was not read, and the log says so.
            const QString log = QString::fromUtf8(fileBytes(path("config/debug.log")).mid(logBefore));
            QVERIFY2(log.contains(QStringLiteral("history: file not read, waiting for the keyring")), qPrintable(log));
            QVERIFY2(!log.contains(QStringLiteral("history: file read")), qPrintable(log));
            history.save(makeEntry("in memory"), HistoryEntry::Action::Copied);
            scheduler.advance(2s);
            QCOMPARE(history.entries().size(), 1);
            QVERIFY(!history.save());
        }
        QCOMPARE(fileBytes(path("history/history.enc")), sealed);
        QCOMPARE(QDir(path("history")).entryList(QDir::Files), QStringList { QStringLiteral("history.enc") });

        // Unlocked through the control socket (a wrong password first): the old key and the old record.
        QCOMPARE(unlockThroughControlSocket(QStringLiteral("wrong")), 1u);
        QCOMPARE(read(store, Keychain::service, Keychain::historyKeyAccount).status, Status::Unavailable);
        QCOMPARE(unlockThroughControlSocket(kPassword), 0u);
        const auto unlocked = read(store, Keychain::service, Keychain::historyKeyAccount);
        QCOMPARE(unlocked.status, Status::Found);
        QCOMPARE(unlocked.value, key);
        QCOMPARE(read(store, Keychain::service, QStringLiteral("never-stored")).status, Status::NotFound);
        Keychain keychain(store);
        HistoryStore history(path("history"), keychain, settings, scheduler, nullptr);
        history.load();
        QTRY_VERIFY_WITH_TIMEOUT(history.isLoaded(), 10000);
        QCOMPARE(history.entries().size(), 1);
        QCOMPARE(history.entries().at(0).id, entry.id);
    }

private:
    QString path(const char* sub) const { return m_dir.filePath(QString::fromLatin1(sub)); }

    static void writeFile(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    static HistoryEntry makeEntry(const QString& text)
    {
        return HistoryEntry { .source = text,
            .translation = text,
            .sourceLanguage = QStringLiteral("en"),
            .targetLanguage = QStringLiteral("es") };
    }

    // A login keyring made with a password on first start (the daemon reads it on its standard input).
    void startKeyring()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        env.insert(QStringLiteral("XDG_DATA_HOME"), path("data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("run"));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
        m_keyring.setProcessEnvironment(env);
        m_keyring.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_keyring.start(QStringLiteral("gnome-keyring-daemon"),
            { QStringLiteral("--unlock"), QStringLiteral("--foreground"), QStringLiteral("--components=secrets") });
        QVERIFY(m_keyring.waitForStarted(5000));
        m_keyring.write(kPassword.toUtf8());
        m_keyring.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path("run/keyring/control")), 10000);
        LibsecretStore probe;
        QTRY_VERIFY_WITH_TIMEOUT(
            read(probe, QStringLiteral("com.brevanto.test"), QStringLiteral("probe")).status == Status::NotFound,
            10000);
    }

    void lockLoginCollection()
    {
        QProcess gdbus;
        gdbus.start(QStringLiteral("gdbus"),
            { QStringLiteral("call"), QStringLiteral("--address"), m_address, QStringLiteral("--dest"),
                QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                QStringLiteral("['/org/freedesktop/secrets/collection/login']") });
        QVERIFY(gdbus.waitForFinished(10000));
        QCOMPARE(gdbus.exitCode(), 0);
    }

    // The daemon's control protocol (as the login module uses it): a credentials byte, then a packet of
    // big-endian 32-bit length, operation 1 (unlock) and the password as a length-prefixed string. The
    // answer is a packet of length 8 and the result: 0 unlocked, 1 denied.
    quint32 unlockThroughControlSocket(const QString& password)
    {
        QLocalSocket socket;
        socket.connectToServer(path("run/keyring/control"));
        if (!socket.waitForConnected(5000))
            return 99;
        const QByteArray secret = password.toUtf8();
        QByteArray packet(1, '\0');
        const auto add = [&packet](quint32 value) {
            const quint32 big = qToBigEndian(value);
            packet.append(reinterpret_cast<const char*>(&big), 4);
        };
        add(quint32(12 + secret.size()));
        add(1);
        add(quint32(secret.size()));
        packet.append(secret);
        socket.write(packet);
        QByteArray answer;
        while (answer.size() < 8 && socket.waitForReadyRead(10000))
            answer += socket.readAll();
        if (answer.size() < 8)
            return 98;
        return qFromBigEndian<quint32>(answer.constData() + 4);
    }

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    QString m_address;
};

QTEST_GUILESS_MAIN(TestLockedKeyring)
#include "test_keyring_locked.moc"
