#include "core/log.h"
#include "memorysecretstore.h"
#include "settings/keys.h"
#include "shell/testkeyimport.h"
#include "virtualscheduler.h"

#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

class TestTestKeyImport final : public QObject {
    Q_OBJECT

private slots:
    void testKeyImport_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("storeWorks");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("moved") << QVariant(QStringLiteral("  key-1 \n")) << true << false << "key-1"
                               << "rewrite: test key moved into the Keychain";
        QTest::newRow("blank is dropped") << QVariant(QStringLiteral("  ")) << true << false << ""
                                          << "rewrite: test key moved into the Keychain";
        QTest::newRow("store unavailable keeps it")
            << QVariant(QStringLiteral("key-2")) << false << true << ""
            << "rewrite: couldn't move the test key into the Keychain; kept in the preferences";
        QTest::newRow("absent") << QVariant() << true << false << ""
                                << "";
    }
    void testKeyImport()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, storeWorks);
        QFETCH(bool, kept);
        QFETCH(QString, saved);
        QFETCH(QString, logLine);
        QTemporaryDir dir;
        const QString logPath = dir.filePath(QStringLiteral("debug.log"));
        Log::setPathForTesting(logPath);
        Defaults defaults(dir.path(), QStringLiteral("com.brevanto.app"));
        if (stored.isValid())
            defaults.set(Keys::rewriteTestKey, stored);
        test::VirtualScheduler scheduler;
        test::MemorySecretStore store(scheduler);
        store.unavailable = !storeWorks;
        Keychain keychain(store);
        importTestKeyIfNeeded(defaults, keychain);
        scheduler.runPending();
        QCOMPARE(defaults.contains(Keys::rewriteTestKey), kept);
        if (storeWorks)
            QCOMPARE(store.items.value({ Keychain::service, Keychain::testKeyAccount }), saved);
        QFile log(logPath);
        const QString text = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        QCOMPARE(text.contains(logLine), true);
        if (logLine.isEmpty())
            QVERIFY(text.isEmpty());
        QVERIFY(!text.contains(QStringLiteral("key-")));
    }
};

QTEST_MAIN(TestTestKeyImport)
#include "test_testkeyimport.moc"
