#include "core/crypto.h"
#include "core/defaults.h"
#include "core/log.h"
#include "history/historystore.h"
#include "platform/linux/secretstore_libsecret.h"
#include "settings/keychain.h"
#include "settings/settings.h"
#include "virtualscheduler.h"
#include "waitforanswer.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;
using namespace std::chrono_literals;

// The history over the real Secret Service (gnome-keyring, unlocked) and the real cipher and files.
class TestHistoryIntegration : public QObject {
    Q_OBJECT
private slots:
    void savesAndReloadsUnderTheKeyringKey()
    {
        QTemporaryDir data, config;
        Log::setPathForTesting(config.filePath("debug.log"));
        Defaults defaults(config.path(), Defaults::appDomain);
        Settings settings(defaults);
        LibsecretStore secrets;
        test::VirtualScheduler scheduler;

        const HistoryEntry entry { .date = scheduler.wallNow(),
            .source = QStringLiteral("Guten Morgen / Grüße"),
            .translation = QStringLiteral("Good morning / greetings"),
            .sourceLanguage = QStringLiteral("de"),
            .targetLanguage = QStringLiteral("en"),
            .appBundleID = QStringLiteral("org.gnome.gedit"),
            .mode = HistoryEntry::Mode::Selection,
            .action = HistoryEntry::Action::Shown };
        {
            Keychain keychain(secrets);
            HistoryStore store(data.path(), keychain, settings, scheduler, nullptr);
            store.load();
            QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), 15000);
            store.save(entry, HistoryEntry::Action::Replaced);
            scheduler.advance(1s);
            QVERIFY(QFile::exists(data.filePath("history.enc")));
        }
        const QByteArray onDisk = [&] {
            QFile f(data.filePath("history.enc"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        QVERIFY(!onDisk.contains("Guten"));
        const auto key = test::waitForAnswer<SecretStore::ReadResult>(
            [&](auto done) { secrets.read(Keychain::service, Keychain::historyKeyAccount, done); });
        QVERIFY(key && key->status == SecretStore::Status::Found);

        // A new store object over a new keychain object reads it back with the key from the keyring.
        Keychain keychain(secrets);
        HistoryStore again(data.path(), keychain, settings, scheduler, nullptr);
        again.load();
        QTRY_VERIFY_WITH_TIMEOUT(again.isLoaded(), 15000);
        QCOMPARE(again.entries().size(), 1);
        QCOMPARE(again.entries().at(0).id, entry.id);
        QCOMPARE(again.entries().at(0).translation, entry.translation);
        QCOMPARE(again.entries().at(0).action, HistoryEntry::Action::Replaced);
        QCOMPARE(
            QFileInfo(data.filePath("history.enc")).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());
    }

    // The key removed from the keyring by another program while the history is in use goes back as soon as
    // the keyring reports the removal, with no record saved after it: a process ended then (killed, no quit
    // save) still leaves every record to the next start, which would otherwise make a new key.
    void aKeyRemovedWhileInUseIsStoredAgain()
    {
        QTemporaryDir data, config;
        Log::setPathForTesting(config.filePath("debug.log"));
        Defaults defaults(config.path(), Defaults::appDomain);
        Settings settings(defaults);
        LibsecretStore secrets;
        LibsecretStore otherProgram;
        test::VirtualScheduler scheduler;
        const auto readKey = [&] {
            return test::waitForAnswer<SecretStore::ReadResult>([&](auto done) {
                otherProgram.read(Keychain::service, Keychain::historyKeyAccount, done);
            }).value_or(SecretStore::ReadResult {});
        };
        const auto entry = [&](const QString& text) {
            return HistoryEntry { .date = scheduler.wallNow(),
                .source = text,
                .translation = text,
                .sourceLanguage = QStringLiteral("en"),
                .targetLanguage = QStringLiteral("es"),
                .mode = HistoryEntry::Mode::Typing,
                .action = HistoryEntry::Action::Copied };
        };
        {
            Keychain keychain(secrets);
            HistoryStore store(data.path(), keychain, settings, scheduler, nullptr);
            store.load();
            QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), 15000);
            store.save(entry(QStringLiteral("first")), HistoryEntry::Action::Copied);
            store.save(entry(QStringLiteral("second")), HistoryEntry::Action::Copied);
            scheduler.advance(1s);
            const auto key = readKey();
            QCOMPARE(key.status, SecretStore::Status::Found);

            const auto removed = test::waitForAnswer<bool>(
                [&](auto done) { otherProgram.remove(Keychain::service, Keychain::historyKeyAccount, done); });
            QVERIFY(removed && *removed);
            const auto log = [&] {
                QFile f(config.filePath("debug.log"));
                return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
            };
            QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral(
                                         "history: the history key was missing from the keyring; stored it again")),
                15000);
            QCOMPARE(readKey().status, SecretStore::Status::Found);
            QCOMPARE(readKey().value, key.value);
        }
        Keychain keychain(secrets);
        HistoryStore again(data.path(), keychain, settings, scheduler, nullptr);
        again.load();
        QTRY_VERIFY_WITH_TIMEOUT(again.isLoaded(), 15000);
        QCOMPARE(again.entries().size(), 2);
    }

    // The history key kept twice, once in the login keyring and once in the session keyring, with different
    // values: whichever of them sealed the file opens it, the file is never set aside as unreadable, and
    // both keys stay where they were.
    void aKeyInAnotherCollectionOpensTheFile_data()
    {
        QTest::addColumn<QString>("sealedIn");
        QTest::newRow("sealed with the login keyring's key") << "login";
        QTest::newRow("sealed with the session keyring's key") << "session";
    }
    void aKeyInAnotherCollectionOpensTheFile()
    {
        QFETCH(QString, sealedIn);
        QTemporaryDir data, config;
        Log::setPathForTesting(config.filePath("debug.log"));
        Defaults defaults(config.path(), Defaults::appDomain);
        Settings settings(defaults);
        LibsecretStore secrets;
        test::VirtualScheduler scheduler;
        const QByteArray login(32, 'L'), session(32, 'S');
        QVERIFY(test::waitForAnswer<bool>([&](auto done) {
            secrets.remove(Keychain::service, Keychain::historyKeyAccount, done);
        }).value_or(false));
        QVERIFY(test::waitForAnswer<bool>([&](auto done) {
            secrets.save(Keychain::service, Keychain::historyKeyAccount, QString::fromLatin1(login.toBase64()), done);
        }).value_or(false));
        QProcess tool;
        tool.start(QStringLiteral("secret-tool"),
            { "store", "--label=Brevanto: history-key", "--collection=session", "service", Keychain::service, "account",
                Keychain::historyKeyAccount });
        QVERIFY(tool.waitForStarted(5000));
        tool.write(session.toBase64());
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(15000));
        QCOMPARE(tool.exitCode(), 0);
        const auto both = test::waitForAnswer<SecretStore::ReadResult>(
            [&](auto done) { secrets.read(Keychain::service, Keychain::historyKeyAccount, done); });
        QVERIFY(both);
        QCOMPARE(QSet<QString>({ both->value }) + QSet<QString>(both->others.cbegin(), both->others.cend()),
            QSet<QString>({ QString::fromLatin1(login.toBase64()), QString::fromLatin1(session.toBase64()) }));

        const QList<HistoryEntry> records { { .date = QDateTime(QDate(2025, 5, 1), QTime(8, 0), Qt::UTC),
            .source = QStringLiteral("Bonjour"),
            .translation = QStringLiteral("Hello"),
            .sourceLanguage = QStringLiteral("fr"),
            .targetLanguage = QStringLiteral("en"),
            .mode = HistoryEntry::Mode::Typing,
            .action = HistoryEntry::Action::Copied } };
        const auto sealed = Crypto::sealAesGcm(sealedIn == "login" ? login : session, HistoryStore::encode(records));
        QVERIFY(sealed);
        QFile file(data.filePath("history.enc"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*sealed);
        file.close();

        Keychain keychain(secrets);
        HistoryStore store(data.path(), keychain, settings, scheduler, nullptr);
        store.load();
        QTRY_VERIFY_WITH_TIMEOUT(store.isLoaded(), 15000);
        QCOMPARE(store.entries(), records);
        QVERIFY(!QFileInfo::exists(data.filePath("history.enc.unreadable")));
        QVERIFY(QFileInfo::exists(data.filePath("history.enc")));
        const auto after = test::waitForAnswer<SecretStore::ReadResult>(
            [&](auto done) { secrets.read(Keychain::service, Keychain::historyKeyAccount, done); });
        QVERIFY(after);
        QCOMPARE(after->others.size(), qsizetype(1));
        QVERIFY(test::waitForAnswer<bool>([&](auto done) {
            secrets.remove(Keychain::service, Keychain::historyKeyAccount, done);
        }).value_or(false));
    }
};

QTEST_GUILESS_MAIN(TestHistoryIntegration)
#include "test_history.moc"
