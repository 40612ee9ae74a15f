// The typing loop end to end: the built application under a private X session translates what is typed
// in a GTK entry, shows the bubble above the line, and Ctrl+Alt+T / Ctrl+Alt+C put the translation in
// place of the line and on the clipboard; the inserted translation lands in the encrypted history.
#include "appprocess.h"
#include "core/defaults.h"
#include "core/scheduler.h"
#include "history/historystore.h"
#include "platform/linux/secretstore_libsecret.h"
#include "settings/keychain.h"
#include "settings/settings.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace brevanto::test;

namespace {

const QString kSentence = QStringLiteral("Good morning, my friend");

} // namespace

class TestTypingEndToEnd final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_app.prepare(R"({"onboardingDone": true, "memberSince": 1.0, "source": "en", "target": "es"})"));

        QVERIFY2(m_app.startLoggingCards(), "the application did not start with accessibility access");

        QVERIFY(m_entry.start());
        const QStringList ready = m_entry.lastLine().split(u' ');
        QCOMPARE(ready.size(), 4);
        m_window = ready[1];
        m_entryTop = ready[3].toInt();
        runTool(QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window });
        // A sentence typed before Brevanto follows the entry would be, to it, text the entry already held.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral(" watching ")), 20000);
    }

    void cleanupTestCase()
    {
        m_entry.stop();
        m_app.stop();
    }

    void typingShowsTheTranslationAboveTheLine()
    {
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("--window"),
                m_window, kSentence });
        QVERIFY(m_entry.readUntil([](const QString& line) { return line == QStringLiteral("TEXT ") + kSentence; }));
        QElapsedTimer sinceLastKey;
        sinceLastKey.start();
        static const QRegularExpression card(QStringLiteral("test: card (-?\\d+),(-?\\d+),(\\d+),(\\d+): (.*)"));
        // A stall in the typing may show a card for part of the sentence first: take the card of the whole one.
        const QString whole = QStringLiteral("translated 23 chars en → es");
        const auto wholeCard = [&] {
            const QString text = log();
            const qsizetype at = text.lastIndexOf(whole);
            return at < 0 ? QRegularExpressionMatch() : card.match(text, at);
        };
        QRegularExpressionMatch match;
        QTRY_VERIFY_WITH_TIMEOUT((match = wholeCard()).hasMatch(), 15000);
        qInfo("last keystroke to card on screen: %lld ms (0.2 s tick, 0.45 s debounce, cold translation pipeline)",
            static_cast<long long>(sinceLastKey.elapsed()));
        m_translation = match.captured(5).trimmed();
        QVERIFY2(m_translation.contains(QStringLiteral("amigo")), qPrintable(m_translation));
        // Above the line: the card ends where the entry begins, or higher.
        const int bottom = match.captured(2).toInt() + match.captured(4).toInt();
        QVERIFY2(bottom <= m_entryTop + 2, qPrintable(QStringLiteral("%1 > %2").arg(bottom).arg(m_entryTop)));

        const QString artifacts = qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/artifacts");
        QDir().mkpath(artifacts);
        QTest::qWait(400); // the fade-in
        runTool(QStringLiteral("import"),
            { QStringLiteral("-window"), QStringLiteral("root"), artifacts + QStringLiteral("/typing-bubble.png") });
        QVERIFY(QFile::exists(artifacts + QStringLiteral("/typing-bubble.png")));
    }

    void ctrlAltTInsertsTheTranslation()
    {
        QVERIFY(!m_translation.isEmpty());
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+t") });
        const QString expected = QStringLiteral("TEXT ") + m_translation;
        QVERIFY2(
            m_entry.readUntil([&](const QString& line) { return line == expected; }), qPrintable(m_entry.lastLine()));
    }

    void ctrlAltCCopiesTheTranslation()
    {
        QVERIFY(!m_translation.isEmpty());
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+c") });
        QTRY_COMPARE_WITH_TIMEOUT(
            runTool(QStringLiteral("xclip"),
                { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o") }, 3000),
            m_translation, 10000);
    }

    void theHistoryHoldsTheInsertedTranslation()
    {
        const QString folder = m_app.path(QStringLiteral("appdata"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + QStringLiteral("/history.enc")).size() > 0, 10000);
        // Encrypted: the translation is not in the file as text.
        QFile f(folder + QStringLiteral("/history.enc"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains(m_translation.toUtf8()));
        f.close();

        // The application saves at quit; then the file is read back with the key from the session's keyring.
        QVERIFY(m_app.terminate(10000));
        brevanto::LibsecretStore secrets;
        brevanto::Keychain keychain(secrets);
        brevanto::Defaults defaults(m_app.path(QStringLiteral("config/brevanto")), brevanto::Defaults::appDomain);
        brevanto::Settings settings(defaults);
        brevanto::QtScheduler scheduler;
        brevanto::HistoryStore history(folder, keychain, settings, scheduler, nullptr);
        history.load();
        QTRY_VERIFY_WITH_TIMEOUT(history.isLoaded(), 15000);
        const auto& entries = history.entries();
        const auto inserted = std::find_if(
            entries.begin(), entries.end(), [](const brevanto::HistoryEntry& e) { return e.source == kSentence; });
        QVERIFY(inserted != entries.end());
        QCOMPARE(inserted->translation, m_translation);
        // Inserted, then copied: the same card's record is saved again with the later action, unless the
        // loop had already shown the inserted line's own card before Ctrl+Alt+C.
        QVERIFY(inserted->action == brevanto::HistoryEntry::Action::Replaced
            || inserted->action == brevanto::HistoryEntry::Action::Copied);
        QCOMPARE(inserted->sourceLanguage, QStringLiteral("en"));
        QCOMPARE(inserted->targetLanguage, QStringLiteral("es"));
        QCOMPARE(inserted->mode, brevanto::HistoryEntry::Mode::Typing);
    }

private:
    QString log() const { return m_app.log(); }

    AppProcess m_app;
    EntryWindow m_entry;
    QString m_window;
    int m_entryTop = 0;
    QString m_translation;
};

QTEST_GUILESS_MAIN(TestTypingEndToEnd)
#include "test_typing.moc"
