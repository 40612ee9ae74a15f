/*
 * Checks the rules that decide in which applications the program is active: one default for all
 * others, a switch of its own for single applications, and the list of applications to show. Each
 * test starts from an empty temporary directory, builds its rules with makeRules() over the shared
 * members, and looks at the answers, the stored values, the signals and the recorded usage events.
 * To prove that something was saved, a test calls relaunch() and builds new rules, which can know
 * only what was stored. Rules made earlier belong to the objects that relaunch() replaces, so the
 * tests query the new ones from then on.
 */
#include "fakeappservices.h"
#include "recordingusage.h"
#include "settings/apprules.h"
#include "settings/keys.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

class TestAppRules : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<AppRules> makeRules()
    {
        // The two callbacks read the members when they are called, so a test may fill m_history or
        // m_names after the rules exist. An id missing from m_names gives an empty name, which
        // stands for "no desktop name known".
        AppRules::Sources sources;
        sources.historyApps = [this] { return m_history; };
        sources.running = &m_running;
        sources.displayName = [this](const QString& id) { return m_names.value(id); };
        return std::make_unique<AppRules>(
            *m_defaults, *m_settings, m_usage, QStringLiteral("com.brevanto.app"), sources);
    }
    // A fresh Defaults over the same file, as at the next launch.
    void relaunch()
    {
        // The new Defaults is built before the assignment destroys the old one, so saved values
        // must be readable without waiting for the old destructor. Settings comes second because
        // it is built over the new Defaults.
        m_defaults = std::make_unique<Defaults>(m_dir->path(), Defaults::appDomain);
        m_settings = std::make_unique<Settings>(*m_defaults);
    }

    // Members are destroyed in reverse order: Settings goes before the Defaults it was built on,
    // and the directory goes last.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
    std::unique_ptr<Settings> m_settings;
    test::RecordingUsage m_usage;
    test::FakeRunningApplications m_running;
    QList<AppRules::KnownApp> m_history;
    QHash<QString, QString> m_names;

private slots:
    void init()
    {
        // The directory has to exist before relaunch(), which takes its path. The fakes below are
        // plain members shared by all tests, so what the previous test left in them is cleared by
        // hand.
        m_dir = std::make_unique<QTemporaryDir>();
        relaunch();
        m_usage.events.clear();
        m_running.apps.clear();
        m_history.clear();
        m_names.clear();
    }

    void freshDefaultsEverythingOn()
    {
        auto rules = makeRules();
        QVERIFY(rules->othersEnabled());
        QVERIFY(rules->overrides().isEmpty());
        QVERIFY(rules->isEnabled(QStringLiteral("org.gnome.gedit")));
        QVERIFY(!rules->hasOwnSwitch(QStringLiteral("org.gnome.gedit")));
    }

    void loading_data()
    {
        // An invalid QVariant stands for a key that is not stored at all.
        QTest::addColumn<QVariant>("othersStored");
        QTest::addColumn<QVariant>("overridesStored");
        QTest::addColumn<bool>("expectedOthers");
        QTest::addColumn<int>("expectedOverrides");
        QVariantMap good { { "org.gnome.gedit", false }, { "firefox", true } };
        // Both variants add a third entry that is not a bool, to show that one such value discards
        // the two good ones with it.
        QVariantMap oneString = good;
        oneString.insert("kate", QStringLiteral("true"));
        QVariantMap oneNumber = good;
        oneNumber.insert("kate", 1);
        QTest::newRow("stored values") << QVariant(false) << QVariant(good) << false << 2;
        // Only a real bool counts: the text "false" is ignored and the default stays on. The two
        // keys are judged separately, so the good overrides still load.
        QTest::newRow("others as string") << QVariant("false") << QVariant(good) << true << 2;
        QTest::newRow("others as number") << QVariant(0) << QVariant() << true << 0;
        QTest::newRow("one string value drops all") << QVariant(true) << QVariant(oneString) << true << 0;
        QTest::newRow("one number value drops all") << QVariant() << QVariant(oneNumber) << true << 0;
        QTest::newRow("overrides not a dictionary") << QVariant() << QVariant(QVariantList { true }) << true << 0;
    }
    void loading()
    {
        QFETCH(QVariant, othersStored);
        QFETCH(QVariant, overridesStored);
        QFETCH(bool, expectedOthers);
        QFETCH(int, expectedOverrides);
        if (othersStored.isValid())
            m_defaults->set(Keys::appsOthersEnabled, othersStored);
        if (overridesStored.isValid())
            m_defaults->set(Keys::appsOverrides, overridesStored);
        // The values were written through the old Defaults; the rules under test get to see them
        // by way of the file.
        relaunch();
        auto rules = makeRules();
        QCOMPARE(rules->othersEnabled(), expectedOthers);
        QCOMPARE(rules->overrides().size(), expectedOverrides);
        // Every application without a switch follows the default.
        QCOMPARE(rules->isEnabled(QStringLiteral("kate")), expectedOthers);
    }

    void ownSwitchWinsOverDefaultAndPersists()
    {
        auto rules = makeRules();
        QSignalSpy changed(rules.get(), &AppRules::changed);
        rules->setOthersEnabled(false);
        rules->set(QStringLiteral("firefox"), true);
        QVERIFY(rules->isEnabled(QStringLiteral("firefox")));
        QVERIFY(!rules->isEnabled(QStringLiteral("kate")));
        // Both writes notify, but only the switch for a single application leaves a usage event;
        // changing the default leaves none.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m_usage.names(), QStringList { "app.turned_on" });
        QCOMPARE(m_usage.events.front().app, QStringLiteral("firefox"));

        relaunch();
        auto again = makeRules();
        QVERIFY(!again->othersEnabled());
        QVERIFY(again->isEnabled(QStringLiteral("firefox")));
        QVERIFY(again->hasOwnSwitch(QStringLiteral("firefox")));
    }

    void equalWritesStoreButDoNotNotify()
    {
        auto rules = makeRules();
        QSignalSpy changed(rules.get(), &AppRules::changed);
        QSignalSpy written(m_defaults.get(), &Defaults::changed);
        // Both values equal what fresh rules already have. They are stored all the same, which
        // turns the implied default into an explicit one, while listeners hear nothing.
        rules->setOthersEnabled(true);
        rules->setOverrides({});
        QCOMPARE(changed.count(), 0);
        QCOMPARE(written.count(), 2); // written on every write, also an unchanged one
        QCOMPARE(m_defaults->object(Keys::appsOthersEnabled), QVariant(true));
    }

    void settingSameValueAgainRecordsAgain()
    {
        auto rules = makeRules();
        QSignalSpy changed(rules.get(), &AppRules::changed);
        QSignalSpy written(m_defaults.get(), &Defaults::changed);
        // Unlike the two setters in the test above, set() notifies and records on each call, even
        // when the second one changes nothing.
        rules->set(QStringLiteral("kate"), false);
        rules->set(QStringLiteral("kate"), false);
        QCOMPARE(m_usage.names(), (QStringList { "app.turned_off", "app.turned_off" }));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(written.count(), 2);
        QCOMPARE(m_defaults->dictionary(Keys::appsOverrides).value("kate"), QVariant(false));
    }

    void knownAppsMergesSourcesAndLeavesOutOwnAndIgnored()
    {
        // The program's own id and the empty id are left out, and so is the terminal, as an
        // ignored application.
        m_running.apps = { { 1, "org.gnome.gedit", "Text Editor" }, { 2, "org.gnome.Terminal", "Terminal" },
            { 3, "com.brevanto.app", "Brevanto" }, { 4, "", "" } };
        // gedit is both running and in the history, yet is listed once. The history's name wins:
        // as "gedit" it sorts before "Kate", whereas the running one's "Text Editor" would put it
        // last.
        m_history = { { "firefox", "Firefox" }, { "org.gnome.gedit", "gedit" }, { "", "nothing" } };
        // An application with a switch is listed even if it neither runs nor appears in the
        // history, as kate is; xterm is ignored in spite of its switch.
        m_defaults->set(Keys::appsOverrides, QVariantMap { { "kate", true }, { "xterm", false } });
        relaunch();
        auto rules = makeRules();
        m_names = { { "kate", "Kate" } };
        // Sorted by display name: the desktop name when known, else the history's or the running one's.
        QCOMPARE(rules->knownApps(), (QStringList { "firefox", "org.gnome.gedit", "kate" }));
    }

    void knownAppsSortIgnoresCase()
    {
        m_history = { { "b", "beta" }, { "a", "Alpha" }, { "c", "Gamma" }, { "d", "delta" } };
        auto rules = makeRules();
        // A comparison by character code would put both capitals first and give a, c, b, d.
        QCOMPARE(rules->knownApps(), (QStringList { "a", "b", "d", "c" }));
    }

    void setAllReplacesEverySwitch()
    {
        m_running.apps = { { 1, "org.gnome.gedit", "Text Editor" } };
        m_defaults->set(Keys::appsOverrides, QVariantMap { { "org.gnome.Terminal", true } });
        relaunch();
        auto rules = makeRules();
        rules->set(QStringLiteral("kate"), true);
        // Drops the event that set() has just recorded, so that the next check sees what setAll()
        // adds.
        m_usage.events.clear();

        rules->setAll(false);
        // One event covers the whole change, however many switches it touches.
        QCOMPARE(m_usage.names(), QStringList { "apps.all_turned_off" });
        QVERIFY(!rules->othersEnabled());
        // The ignored application's switch is dropped; kate's is replaced.
        QCOMPARE(rules->overrides(), (AppRules::Overrides { { "kate", false }, { "org.gnome.gedit", false } }));
        QVERIFY(!rules->isEnabled(QStringLiteral("kate")));
        // An application not known at the time has no switch and follows the default, which
        // setAll() has turned off as well.
        QVERIFY(!rules->isEnabled(QStringLiteral("new.app")));

        relaunch();
        auto again = makeRules();
        QCOMPARE(again->overrides().size(), 2);
        QVERIFY(!again->othersEnabled());
    }
};

QTEST_GUILESS_MAIN(TestAppRules)
#include "test_apprules.moc"
