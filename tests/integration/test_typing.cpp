// The typing loop end to end: the built application under a private X session translates what is typed
// in a GTK entry, shows the bubble above the line, and Ctrl+Alt+T / Ctrl+Alt+C put the translation in
// place of the line and on the clipboard; the inserted translation lands in the encrypted history.
#include "app/keychain.h"
#include "app/settings.h"
#include "core/defaults.h"
#include "core/scheduler.h"
#include "history/historystore.h"
#include "platform/linux/secretstore_libsecret.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>

namespace {

const QString kSentence = QStringLiteral("Good morning, my friend");

QString run(const QString& program, const QStringList& args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestTypingEndToEnd final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const char* sub : { "config/brevanto", "data", "state", "run", "appdata" })
            QVERIFY(QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile prefs(m_dir.filePath(QStringLiteral("config/brevanto/com.brevanto.app.json")));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write(R"({"onboardingDone": true, "memberSince": 1.0, "source": "en", "target": "es"})");
        prefs.close();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("BREVANTO_DATA_DIR"), m_dir.filePath(QStringLiteral("appdata")));
        env.insert(QStringLiteral("BREVANTO_TEST_LOG_CARDS"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString program = qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/src/brevanto");
        QVERIFY(QFile::exists(program));
        m_app.start(program, {});
        QVERIFY(m_app.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("accessibility access: granted")), 15000);

        m_entry.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_entry.start(QStringLiteral("/usr/bin/python3"),
            { qEnvironmentVariable("BREVANTO_SOURCE_DIR") + QStringLiteral("/tests/integration/typing_gtk_entry.py") });
        QVERIFY(m_entry.waitForStarted(5000));
        QVERIFY(readEntryUntil([](const QString& line) { return line.startsWith(QLatin1String("READY ")); }));
        const QStringList ready = m_lastEntryLine.split(u' ');
        QCOMPARE(ready.size(), 4);
        m_window = ready[1];
        m_entryTop = ready[3].toInt();
        run(QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window });
    }

    void cleanupTestCase()
    {
        if (m_entry.state() != QProcess::NotRunning) {
            m_entry.closeWriteChannel();
            if (!m_entry.waitForFinished(3000))
                m_entry.kill();
            m_entry.waitForFinished(2000);
        }
        if (m_app.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_app.processId()), SIGTERM);
            if (!m_app.waitForFinished(5000)) {
                m_app.kill();
                m_app.waitForFinished(2000);
            }
        }
    }

    void typingShowsTheTranslationAboveTheLine()
    {
        run(QStringLiteral("xdotool"),
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), QStringLiteral("--window"),
                m_window, kSentence });
        QVERIFY(readEntryUntil([](const QString& line) { return line == QStringLiteral("TEXT ") + kSentence; }));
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
        run(QStringLiteral("import"),
            { QStringLiteral("-window"), QStringLiteral("root"), artifacts + QStringLiteral("/typing-bubble.png") });
        QVERIFY(QFile::exists(artifacts + QStringLiteral("/typing-bubble.png")));
    }

    void ctrlAltTInsertsTheTranslation()
    {
        QVERIFY(!m_translation.isEmpty());
        run(QStringLiteral("xdotool"),
            { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+t") });
        const QString expected = QStringLiteral("TEXT ") + m_translation;
        QVERIFY2(readEntryUntil([&](const QString& line) { return line == expected; }), qPrintable(m_lastEntryLine));
    }

    void ctrlAltCCopiesTheTranslation()
    {
        QVERIFY(!m_translation.isEmpty());
        run(QStringLiteral("xdotool"),
            { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+c") });
        QTRY_COMPARE_WITH_TIMEOUT(
            run(QStringLiteral("xclip"),
                { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o") }, 3000),
            m_translation, 10000);
    }

    void theHistoryHoldsTheInsertedTranslation()
    {
        const QString folder = m_dir.filePath(QStringLiteral("appdata"));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(folder + QStringLiteral("/history.enc")).size() > 0, 10000);
        // Encrypted: the translation is not in the file as text.
        QFile f(folder + QStringLiteral("/history.enc"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(!f.readAll().contains(m_translation.toUtf8()));
        f.close();

        // The application saves at quit; then the file is read back with the key from the session's keyring.
        ::kill(pid_t(m_app.processId()), SIGTERM);
        QVERIFY(m_app.waitForFinished(10000));
        brevanto::LibsecretStore secrets;
        brevanto::Keychain keychain(secrets);
        brevanto::Defaults defaults(m_dir.filePath(QStringLiteral("config/brevanto")), brevanto::Defaults::appDomain);
        brevanto::Settings settings(defaults);
        brevanto::QtScheduler scheduler;
        brevanto::HistoryStore history(folder, keychain, settings, scheduler, nullptr);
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
    QString log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("state/Brevanto/debug.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Reads the entry window's lines until one matches, with a deadline.
    bool readEntryUntil(const std::function<bool(const QString&)>& matches, int timeoutMs = 15000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (m_entry.canReadLine()) {
                m_lastEntryLine = QString::fromUtf8(m_entry.readLine()).chopped(1);
                if (matches(m_lastEntryLine))
                    return true;
            }
            m_entry.waitForReadyRead(50);
            QCoreApplication::processEvents();
        }
        return false;
    }

    QTemporaryDir m_dir;
    QProcess m_app;
    QProcess m_entry;
    QString m_window;
    int m_entryTop = 0;
    QString m_lastEntryLine;
    QString m_translation;
};

QTEST_GUILESS_MAIN(TestTypingEndToEnd)
#include "test_typing.moc"
