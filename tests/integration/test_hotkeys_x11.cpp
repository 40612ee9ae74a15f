#include "core/log.h"
#include "core/scheduler.h"
#include "hotkeys/hotkey.h"
#include "platform/linux/hotkeys_x11.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

namespace {
const auto ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}
} // namespace

class TestHotKeysX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariable("DISPLAY").isEmpty(), "run inside tests/integration/session.sh");
        Log::setPathForTesting(m_dir.filePath("debug.log"));
        // One backend for the whole run, as in the application.
        m_backend = std::make_unique<X11HotKeyBackend>();
        QVERIFY(m_backend->isConnected());
    }

    void theThreeKeysFireTheirActions()
    {
        QtScheduler scheduler;
        HotKeyHandler handler(*m_backend, scheduler);
        QStringList ran;
        std::vector<std::unique_ptr<HotKey>> keys;
        for (const auto& r : HotKey::launchRegistrations) {
            keys.push_back(std::make_unique<HotKey>(
                handler, r.id, r.key, r.modifiers, [&ran, id = r.id] { ran << QString::number(id); }));
            QVERIFY(keys.back()->isRegistered());
        }
        QVERIFY(xdotool({ "key", "ctrl+alt+t" }));
        QTRY_COMPARE_WITH_TIMEOUT(ran, QStringList { "1" }, 5000);
        QVERIFY(xdotool({ "key", "ctrl+alt+c", "ctrl+alt+r" }));
        QTRY_COMPARE_WITH_TIMEOUT(ran, (QStringList { "1", "2", "3" }), 5000);

        // With Shift held the modifiers differ, so nothing fires.
        QVERIFY(xdotool({ "key", "ctrl+alt+shift+t" }));
        QVERIFY(xdotool({ "key", "ctrl+alt+c" })); // a marker that arrives after it
        QTRY_COMPARE_WITH_TIMEOUT(ran.size(), 4, 5000);
        QCOMPARE(ran.last(), QStringLiteral("2"));
    }

    void pressIsActiveUntilRelease()
    {
        X11HotKeyBackend& backend = *m_backend; // Ctrl+Alt+R was registered as id 3 above
        QSignalSpy pressed(&backend, &HotKeyBackend::pressed);
        QVERIFY(xdotool({ "keydown", "ctrl+alt+r" }));
        QVERIFY(pressed.wait(5000));
        QVERIFY(backend.isHotKeyActive());
        QVERIFY(xdotool({ "keyup", "ctrl+alt+r" }));
        QTRY_VERIFY_WITH_TIMEOUT(!backend.isHotKeyActive(), 5000);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.first().first().toUInt(), 3u);
    }

    void aGrabHeldByAnotherClientIsRefusedAndLoggedOnce()
    {
        X11HotKeyBackend& holder = *m_backend; // holds Ctrl+Alt+T since the first test
        X11HotKeyBackend second;
        QVERIFY(!second.registerHotKey(1, Qt::Key_T, ctrlAlt));
        QVERIFY(!second.registerHotKey(1, Qt::Key_T, ctrlAlt));
        QFile log(m_dir.filePath("debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count("hot keys: Ctrl+Alt+T is held by another application"), 1);
        // The holder still gets the key.
        QSignalSpy pressed(&holder, &HotKeyBackend::pressed);
        QVERIFY(xdotool({ "key", "ctrl+alt+t" }));
        QVERIFY(pressed.wait(5000));
        QCOMPARE(pressed.first().first().toUInt(), 1u);
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<X11HotKeyBackend> m_backend;
};

QTEST_GUILESS_MAIN(TestHotKeysX11)
#include "test_hotkeys_x11.moc"
