// The rewrite flow end to end: the built application under a private X session, a GTK entry and a local
// HTTP server standing in for the generative-language service. Ctrl+Alt+R on the entry's line shows the
// rewrite card, a tone tab asks for that tone, and Replace writes the result over the line.
#include "../rewrite/scriptedhttpserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <csignal>

namespace {

const QString kLine = QStringLiteral("this are my message for you");
const QString kKey = QStringLiteral("itest-rewrite-key-5ecret");

QString run(const QString& program, const QStringList& args, int timeoutMs = 10000)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(timeoutMs);
    return QString::fromUtf8(p.readAllStandardOutput());
}

QByteArray modelReply(const QString& text)
{
    const nlohmann::json parts = nlohmann::json::array({ { { "text", text.toStdString() } } });
    return QByteArray::fromStdString(nlohmann::json(
        { { "candidates",
            { { { "content", { { "parts", parts }, { "role", "model" } } }, { "finishReason", "STOP" } } } } })
                                         .dump());
}

} // namespace

class TestRewriteFlowEndToEnd final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (const char* sub : { "config/brevanto", "data", "state", "run", "appdata" })
            QVERIFY(QDir().mkpath(m_dir.filePath(QString::fromLatin1(sub))));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // No product server: the test path, pointed at our server, with its key handed in through the
        // preferences (moved into the keyring at launch).
        const nlohmann::json prefs = { { "onboardingDone", true }, { "memberSince", 1.0 }, { "source", "en" },
            { "target", "es" }, { "defaultTone", "professional" },
            { "rewrite.testBaseURL", m_http.baseAddress().toStdString() }, { "RewriteTestKey", kKey.toStdString() } };
        QFile file(m_dir.filePath(QStringLiteral("config/brevanto/com.brevanto.app.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(prefs.dump()));
        file.close();
        m_http.setFallback({ 200, modelReply(QStringLiteral("This is my message to you.")), {} });

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("BREVANTO_DATA_DIR"), m_dir.filePath(QStringLiteral("appdata")));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString program = qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/src/brevanto");
        QVERIFY(QFile::exists(program));
        m_app.start(program, {});
        QVERIFY(m_app.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("accessibility access: granted")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("rewrite: test key moved into the Keychain")), 10000);

        m_entry.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_entry.start(
            QStringLiteral("/usr/bin/python3"), { source(QStringLiteral("tests/integration/typing_gtk_entry.py")) });
        QVERIFY(m_entry.waitForStarted(5000));
        QVERIFY(readEntryUntil([](const QString& line) { return line.startsWith(QLatin1String("READY ")); }));
        m_window = m_lastEntryLine.split(u' ').value(1);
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

    void ctrlAltRShowsTheRewriteCard()
    {
        run(QStringLiteral("xdotool"),
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("--window"),
                m_window, kLine });
        QVERIFY(readEntryUntil([](const QString& line) { return line == QStringLiteral("TEXT ") + kLine; }));
        run(QStringLiteral("xdotool"),
            { QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+alt+r") });
        QVERIFY(pumpUntil([this] { return !m_http.requests.isEmpty(); }));
        const auto& request = m_http.requests.first();
        QVERIFY(request.path.contains(":generateContent"));
        QCOMPARE(request.headers.value("x-goog-api-key"), kKey.toUtf8());
        QVERIFY(request.body.contains(kLine.toUtf8()));
        QVERIFY(request.body.contains("professional"));
        // The card is up when its buttons can be found.
        QVERIFY(press(QStringLiteral("Again")));
        QVERIFY(pumpUntil([this] { return m_http.requests.size() >= 2; }));
    }

    void aToneTabAsksForThatTone()
    {
        const qsizetype before = m_http.requests.size();
        QVERIFY(press(QStringLiteral("Warm")));
        QVERIFY(pumpUntil([&] { return m_http.requests.size() > before; }));
        QVERIFY(m_http.requests.last().body.toLower().contains("warm"));
    }

    void replaceWritesTheResultOverTheLine()
    {
        QVERIFY(press(QStringLiteral("Replace")));
        const QString expected = QStringLiteral("TEXT This is my message to you.");
        QVERIFY2(readEntryUntil([&](const QString& line) { return line == expected; }), qPrintable(m_lastEntryLine));
    }

    void theLogHoldsNoKeyAndNoText()
    {
        const QString text = log();
        QVERIFY(text.contains(QStringLiteral("rewrite (test)")));
        QVERIFY(!text.contains(kKey));
        QVERIFY(!text.contains(kLine));
        QVERIFY(!text.contains(QStringLiteral("message to you")));
    }

private:
    static QString source(const QString& path) { return qEnvironmentVariable("BREVANTO_SOURCE_DIR") + u'/' + path; }

    QString log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("state/Brevanto/debug.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Presses one of the bubble's buttons through accessibility, while our server keeps answering.
    bool press(const QString& name)
    {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
            { source(QStringLiteral("tests/integration/atspi_press.py")), QStringLiteral("Brevanto"), name,
                QStringLiteral("15") });
        const QDeadlineTimer deadline(20000);
        while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            p.waitForFinished(20);
            QCoreApplication::processEvents();
        }
        return p.exitCode() == 0 && p.readAllStandardOutput().contains("PRESSED");
    }

    template<typename Pred> bool pumpUntil(Pred pred, int timeoutMs = 15000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!pred() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return pred();
    }

    // Reads the entry window's lines until one matches, with a deadline; the server keeps answering.
    bool readEntryUntil(const std::function<bool(const QString&)>& matches, int timeoutMs = 15000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            while (m_entry.canReadLine()) {
                m_lastEntryLine = QString::fromUtf8(m_entry.readLine()).chopped(1);
                if (matches(m_lastEntryLine))
                    return true;
            }
            m_entry.waitForReadyRead(20);
            QCoreApplication::processEvents();
        }
        return false;
    }

    QTemporaryDir m_dir;
    brevanto::test::ScriptedHttpServer m_http;
    QProcess m_app;
    QProcess m_entry;
    QString m_window;
    QString m_lastEntryLine;
};

QTEST_GUILESS_MAIN(TestRewriteFlowEndToEnd)
#include "test_rewriteflow.moc"
