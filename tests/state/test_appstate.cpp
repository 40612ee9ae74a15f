#include "core/log.h"
#include "dialogs/trustconsentdialog.h"
#include "fakeappservices.h"
#include "recordingusage.h"
#include "state/appstate.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

namespace {
QStringList logLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            out << QString::fromUtf8(line).section(QLatin1Char(' '), 2); // drop date and time
    }
    return out;
}
} // namespace

class TestAppState : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<AppState> makeState(QString version = QStringLiteral("1.2.0"))
    {
        return std::make_unique<AppState>(AppState::Services { m_trust, m_prompt, m_login, m_opener, m_usage },
            QList<LanguageOption> { { "en", "English" }, { "fr", "French" } }, std::move(version),
            m_dir->filePath("debug.log"));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    test::FakeAccessibilityTrust m_trust;
    test::FakeTrustPrompt m_prompt;
    test::FakeLoginItem m_login;
    test::FakeUrlOpener m_opener;
    test::RecordingUsage m_usage;

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        Log::setPathForTesting(m_dir->filePath("debug.log"));
        m_trust = {};
        m_prompt = {};
        m_login = {};
        m_opener = {};
        m_usage.events.clear();
    }

    void initialValuesReadFromTheSystemOnce()
    {
        m_trust.trusted = true;
        m_login.enabled = true;
        auto state = makeState();
        QVERIFY(state->isTrusted());
        QVERIFY(state->loginItemEnabled());
        QCOMPARE(state->dashboardSection(), DashboardSection(DashboardSection::Overview));
        QCOMPARE(state->languagesVersion(), 0);
        QCOMPARE(state->languages().size(), 2);
        m_trust.trusted = false;
        QVERIFY(state->isTrusted()); // only the delegate's writes change it afterwards
    }

    void dashboardSectionRecordsOnlyChanges()
    {
        auto state = makeState();
        QSignalSpy spy(state.get(), &AppState::dashboardSectionChanged);
        state->setDashboardSection(DashboardSection::Overview);
        QCOMPARE(spy.count(), 0);
        QVERIFY(m_usage.events.empty());
        state->setDashboardSection(DashboardSection::History);
        state->setDashboardSection(DashboardSection::History);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_usage.names(), QStringList { "dashboard.page_viewed" });
        const UsageEvent& event = m_usage.events.front();
        QCOMPARE(event.detail, (QMap<QString, QString> { { "page", "history" } }));
        QVERIFY(event.app.isEmpty() && event.from.isEmpty() && !event.chars.has_value());
    }

    void languagesCompareRowsInOrder()
    {
        auto state = makeState();
        QSignalSpy spy(state.get(), &AppState::languagesChanged);
        state->setLanguages({ { "en", "English" }, { "fr", "French" } });
        QCOMPARE(spy.count(), 0);
        state->setLanguages({ { "fr", "French" }, { "en", "English" } });
        QCOMPARE(spy.count(), 1);
        state->setLanguages({ { "fr", "Français" }, { "en", "English" } });
        QCOMPARE(spy.count(), 2);
    }

    void booleanPropertiesNotifyOnlyOnChange()
    {
        auto state = makeState();
        QSignalSpy trusted(state.get(), &AppState::isTrustedChanged);
        QSignalSpy login(state.get(), &AppState::loginItemEnabledChanged);
        state->setTrusted(false);
        state->setLoginItemEnabled(false);
        QCOMPARE(trusted.count() + login.count(), 0);
        state->setTrusted(true);
        state->setTrusted(true);
        QCOMPARE(trusted.count(), 1);
    }

    void languagesDownloadedCountsEachCall()
    {
        auto state = makeState();
        int callbacks = 0;
        QObject::connect(state.get(), &AppState::languagesWereDownloaded, [&] {
            // The version is raised before the delegate hears of it.
            QCOMPARE(state->languagesVersion(), callbacks + 1);
            ++callbacks;
        });
        QSignalSpy spy(state.get(), &AppState::languagesVersionChanged);
        state->languagesDownloaded();
        state->languagesDownloaded();
        QCOMPARE(state->languagesVersion(), 2);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(callbacks, 2);
        QCOMPARE(m_usage.names(), (QStringList { "languages.downloaded", "languages.downloaded" }));
    }

    void settingsChangedIsAnnounced()
    {
        auto state = makeState();
        QSignalSpy changed(state.get(), &AppState::settingsWereChanged);
        state->settingsChanged();
        QCOMPARE(changed.count(), 1);
    }

    void loginItem_data()
    {
        QTest::addColumn<bool>("before");
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("fail");
        QTest::addColumn<bool>("after");
        QTest::newRow("register") << false << true << false << true;
        QTest::newRow("unregister") << true << false << false << false;
        QTest::newRow("register fails") << false << true << true << false;
        QTest::newRow("unregister fails") << true << false << true << true;
    }
    void loginItem()
    {
        QFETCH(bool, before);
        QFETCH(bool, on);
        QFETCH(bool, fail);
        QFETCH(bool, after);
        m_login.enabled = before;
        m_login.failRegister = m_login.failUnregister = fail;
        auto state = makeState();
        QSignalSpy spy(state.get(), &AppState::loginItemEnabledChanged);
        state->setLoginItem(on);
        QCOMPARE(state->loginItemEnabled(), after);
        QCOMPARE(spy.count(), before == after ? 0 : 1);
        const QStringList lines = logLines(m_dir->filePath("debug.log"));
        if (fail)
            QCOMPARE(lines, QStringList { "login item change failed: permission denied" });
        else
            QVERIFY(lines.isEmpty());
    }

    void requestAccessibilityPromptsThenOpensSettings()
    {
        auto state = makeState();
        state->requestAccessibility();
        QCOMPARE(m_prompt.prompts, 1);
        QCOMPARE(m_trust.settingsOpened, 1);
        QVERIFY(!state->isTrusted()); // trust changes only through the delegate
    }

    // Where trust can't be granted at all, the prompt asks for no consent (its button could not help): one
    // message says why, asking again brings the same message forward, and the settings are not opened.
    void impossibleTrustExplainsWithoutConsent_data()
    {
        QTest::addColumn<AccessibilityTrust::Obstacle>("obstacle");
        QTest::addColumn<QString>("message");
        QTest::newRow("Wayland") << AccessibilityTrust::Obstacle::NotX11 << "Brevanto needs an X11 session";
        QTest::newRow("no accessibility bus")
            << AccessibilityTrust::Obstacle::NoAccessibilityBus << "Brevanto needs the desktop's accessibility support";
    }

    void impossibleTrustExplainsWithoutConsent()
    {
        QFETCH(AccessibilityTrust::Obstacle, obstacle);
        QFETCH(QString, message);
        m_trust.blocked = obstacle;
        TrustConsentDialog dialog(m_trust);
        AppState state({ m_trust, dialog, m_login, m_opener, m_usage }, {}, {}, m_dir->filePath("debug.log"));
        dialog.promptForTrust();
        QMessageBox* box = dialog.window();
        QVERIFY(box && box->isVisible());
        QCOMPARE(box->text(), message);
        for (QAbstractButton* button : box->buttons())
            QVERIFY(button->text() != QStringLiteral("Turn On"));
        state.requestAccessibility();
        QCOMPARE(dialog.window(), box);
        QCOMPARE(m_trust.settingsOpened, 0);
        QCOMPARE(m_trust.enableCalls, 0);
        QCOMPARE(logLines(m_dir->filePath("debug.log")),
            QStringList { QStringLiteral("accessibility: ") + message + QStringLiteral("; no consent asked") });
        box->close();
    }

    void openLogHandsTheFileOver()
    {
        auto state = makeState();
        state->openLog();
        QCOMPARE(m_opener.opened, QList<QUrl> { QUrl::fromLocalFile(m_dir->filePath("debug.log")) });
    }

    void version()
    {
        QCOMPARE(makeState(QStringLiteral("0.3.1"))->version(), QStringLiteral("0.3.1"));
        QCOMPARE(makeState(QString())->version(), QStringLiteral("?"));
    }

    void dashboardRawValuesRoundTrip()
    {
        for (const DashboardSection section : DashboardSection::allCases())
            QCOMPARE(DashboardSection::fromRawValue(section.rawValue()), std::optional(section));
        QCOMPARE(DashboardSection(DashboardSection::Overview).rawValue(), QStringLiteral("overview"));
        QVERIFY(!DashboardSection::fromRawValue(QStringLiteral("History")));
    }
};

QTEST_MAIN(TestAppState)
#include "test_appstate.moc"
