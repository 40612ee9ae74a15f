// The welcome guide of the built application on a first launch: the window maps, Return walks it to the end
// with a name typed and English to Spanish installed (assistive technology reading the look step's two looks as
// one choice), and the finish opens the dashboard. A local server
// that offers no sign-in provider keeps the usage events in the queue file, where the test reads them.
#include "appprocess.h"
#include "onboarding/texts.h"
#include "scriptedhttpserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace brevanto::test;

class TestOnboardingEndToEnd final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_http.setFallback({ 404, "{}" });
        const QByteArray prefs = QByteArrayLiteral("{\"ServerURL\": \"") + m_http.baseAddress().toUtf8()
            + QByteArrayLiteral("\", \"nativeLanguage\": \"en\", \"target\": \"es\"}");
        QVERIFY(m_app.prepare(prefs));
        QVERIFY(m_app.start());
    }

    void returnWalksTheGuideToTheDashboard()
    {
        QVERIFY(pumpUntil([&] { return !(m_window = findWindow(QStringLiteral("^Welcome to Brevanto$"))).isEmpty(); }));
        const QString info = runTool(QStringLiteral("xwininfo"), { QStringLiteral("-id"), m_window });
        QVERIFY2(info.contains(QStringLiteral("Width: 700")) && info.contains(QStringLiteral("Height: 580")),
            qPrintable(info));
        // Opening the guide records no step.
        QVERIFY(stepsViewed().isEmpty());

        // Welcome, how it works, privacy, permission: each Return shows the next step.
        for (const char* step : { "4", "5", "6", "7" })
            QVERIFY2(pressReturnUntilStep(QString::fromLatin1(step)), step);

        // The languages step: the name field takes the focus; English to Spanish is installed here.
        QTest::qWait(600);
        runTool(QStringLiteral("xdotool"),
            { QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), QStringLiteral("Ana") });
        QVERIFY(pumpUntil([&] { return preferences().value(QStringLiteral("profileName")).toString() == "Ana"; }));
        QTest::qWait(500);
        const QString artifacts = qEnvironmentVariable("BREVANTO_BINARY_DIR") + QStringLiteral("/artifacts");
        QDir().mkpath(artifacts);
        runTool(QStringLiteral("import"),
            { QStringLiteral("-window"), m_window, artifacts + QStringLiteral("/onboarding-languages.png") });

        // The look step: the two looks are one choice, read as radio buttons (nothing stored: light), and the glass
        // switch this desktop can't use reads as neither checked nor available.
        QVERIFY(pressReturnUntilStep(QStringLiteral("8")));
        QStringList tree;
        QVERIFY(pumpUntil([&] {
            tree = accessibleTree(QStringLiteral("Welcome to Brevanto"), { QStringLiteral("--states") });
            return elements(tree, QStringLiteral("radio button")).size() == 2;
        }));
        QCOMPARE(elements(tree, QStringLiteral("radio button")), (QStringList { "Light theme", "Dark theme" }));
        QCOMPARE(elements(tree, QStringLiteral("check box")), QStringList { brevanto::OnboardingTexts::glassSwitch });
        for (const QString& line : tree) {
            const QStringList fields = line.split(u'\t');
            if (fields.at(2) == QLatin1String("Light theme"))
                QVERIFY2(fields.at(5).contains(QStringLiteral("checked")), qPrintable(line));
            if (fields.at(2) == QLatin1String("Dark theme") || fields.at(2) == brevanto::OnboardingTexts::glassSwitch)
                QVERIFY2(!fields.at(5).contains(QStringLiteral("checked")), qPrintable(line));
            if (fields.at(2) == brevanto::OnboardingTexts::glassSwitch)
                QVERIFY2(!fields.at(5).contains(QStringLiteral("enabled")), qPrintable(line));
        }
        QVERIFY(pressReturnUntilStep(QStringLiteral("9")));
        QVERIFY(pumpUntil([&] {
            pressReturn();
            return !lastEvent(QStringLiteral("onboarding.completed")).isEmpty();
        }));

        QCOMPARE(stepsViewed(), (QStringList { "4", "5", "6", "7", "8", "9" }));
        QCOMPARE(lastEvent(QStringLiteral("onboarding.completed"))
                     .value(QStringLiteral("detail"))
                     .toObject()
                     .value(QStringLiteral("openedDashboard")),
            QJsonValue(QStringLiteral("yes")));
        QVERIFY(preferences().value(QStringLiteral("onboardingDone")).toBool());
        QVERIFY(pumpUntil([&] { return !findWindow(QStringLiteral("^Brevanto$")).isEmpty(); }));
        QVERIFY(pumpUntil([&] { return findWindow(QStringLiteral("^Welcome to Brevanto$")).isEmpty(); }));
    }

private:
    QString findWindow(const QString& name)
    {
        return runTool(QStringLiteral("xdotool"),
            { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), name })
            .section(QLatin1Char('\n'), 0, 0)
            .trimmed();
    }

    void pressReturn()
    {
        runTool(QStringLiteral("xdotool"), { QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window });
        runTool(QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Return") });
    }

    // Presses Return once and waits for the step's event; a press that the window did not take yet is
    // repeated only while no step was recorded for it.
    bool pressReturnUntilStep(const QString& step)
    {
        const qsizetype before = stepsViewed().size();
        pressReturn();
        return pumpUntil([&] {
            const QStringList steps = stepsViewed();
            if (steps.size() == before) {
                QTest::qWait(300);
                if (stepsViewed().size() == before)
                    pressReturn();
                return false;
            }
            return steps.size() == before + 1 && steps.last() == step;
        });
    }

    QJsonArray events() const
    {
        QFile file(m_app.path(QStringLiteral("appdata/pending-events.json")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }

    QStringList stepsViewed() const
    {
        QStringList out;
        for (const QJsonValue& e : events())
            if (e.toObject().value(QStringLiteral("type")).toString() == QLatin1String("onboarding.step_viewed"))
                out << e.toObject().value(QStringLiteral("detail")).toObject().value(QStringLiteral("step")).toString();
        return out;
    }

    QJsonObject lastEvent(const QString& name) const
    {
        QJsonObject found;
        for (const QJsonValue& e : events())
            if (e.toObject().value(QStringLiteral("type")).toString() == name)
                found = e.toObject();
        return found;
    }

    QJsonObject preferences() const
    {
        QFile file(m_app.path(QStringLiteral("config/brevanto/com.brevanto.app.json")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    template<typename Pred> bool pumpUntil(Pred pred, int timeoutMs = 20000)
    {
        const QDeadlineTimer deadline(timeoutMs);
        while (!pred() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return pred();
    }

    ScriptedHttpServer m_http;
    AppProcess m_app;
    QString m_window;
};

QTEST_GUILESS_MAIN(TestOnboardingEndToEnd)
#include "test_onboarding.moc"
