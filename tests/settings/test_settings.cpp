/*
 * Pins down how Settings reads, writes and falls back on the preferences that Defaults keeps in a
 * folder. init() stacks the objects anew for each test and data row: a temporary directory, a
 * Defaults over it, and a Settings over both that Defaults and a fake appearance backend. The
 * tests either store raw values through Defaults and read them with the typed getters, or use the
 * setters and look at what was stored or applied. Name and language rules are static functions, so
 * they are fed with plain arguments instead.
 */
#include "core/log.h"
#include "fakeappservices.h"
#include "settings/keys.h"
#include "settings/settings.h"

#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

using brevanto::test::FakeAppearance;

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        Log::setPathForTesting(m_dir->filePath("debug.log"));
        // A Defaults over an empty folder holds no key, so each test starts from the built-in
        // values.
        m_defaults = std::make_unique<Defaults>(m_dir->path(), Defaults::appDomain);
        m_settings = std::make_unique<Settings>(*m_defaults, &m_appearance);
        // The object is reset in place, so the pointer Settings just received stays valid while
        // the calls recorded by the test before are dropped.
        m_appearance = FakeAppearance();
    }

    void defaultsWithNoKeys()
    {
        QVERIFY(m_settings->enabled());
        QVERIFY(m_settings->selectionActions());
        QVERIFY(m_settings->saveHistory());
        QCOMPARE(m_settings->target(), QStringLiteral("fr"));
        QCOMPARE(m_settings->source(), QStringLiteral("auto"));
        QCOMPARE(m_settings->appearance(), AppearanceMode(AppearanceMode::Light));
        QCOMPARE(m_settings->defaultTone().value(), RewriteTone::Auto);
        // The value depends on the machine's languages, so it is compared with the function that
        // works it out, not with a fixed code.
        QCOMPARE(m_settings->nativeLanguage(), Settings::defaultNativeLanguage());
    }

    void readRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        // A switch counts only when a real bool is stored. The text false and the number 0 are
        // both ignored and read as the default, true.
        QTest::newRow("enabled string false") << Keys::enabled << QVariant("false") << "true";
        QTest::newRow("enabled bool false") << Keys::enabled << QVariant(false) << "false";
        QTest::newRow("saveHistory number 0") << Keys::saveHistory << QVariant(0) << "true";
        // A language preference that is not a language code reads as the default.
        QTest::newRow("target empty") << Keys::target << QVariant("") << "fr";
        QTest::newRow("target number") << Keys::target << QVariant(5) << "fr";
        QTest::newRow("target true") << Keys::target << QVariant(true) << "fr";
        QTest::newRow("target word") << Keys::target << QVariant("spanish") << "fr";
        QTest::newRow("target list") << Keys::target << QVariant(QVariantList { "es" }) << "fr";
        QTest::newRow("target es") << Keys::target << QVariant("es") << "es";
        QTest::newRow("target pt-BR") << Keys::target << QVariant("pt-BR") << "pt-BR";
        QTest::newRow("source true") << Keys::source << QVariant(true) << "auto";
        QTest::newRow("source 1.5") << Keys::source << QVariant(1.5) << "auto";
        QTest::newRow("source de") << Keys::source << QVariant("de") << "de";
        QTest::newRow("native false") << Keys::nativeLanguage << QVariant(false) << "<default>";
        QTest::newRow("native zh-TW") << Keys::nativeLanguage << QVariant("zh-TW") << "zh-TW";
        // The comparison is case-sensitive: Dark with a capital is unknown and falls back to
        // light.
        QTest::newRow("appearance Dark") << Keys::appearance << QVariant("Dark") << "light";
        QTest::newRow("appearance auto") << Keys::appearance << QVariant("auto") << "light";
        QTest::newRow("appearance system") << Keys::appearance << QVariant("system") << "system";
        QTest::newRow("tone unknown") << Keys::defaultTone << QVariant("loud") << "auto";
        QTest::newRow("tone casual") << Keys::defaultTone << QVariant("casual") << "casual";
    }
    void readRules()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        // The value goes past the setters, so it can have a type they would not write. Settings
        // was built before this line, so its getters must look the key up when called.
        m_defaults->set(key, stored);
        QString got;
        // Each answer is turned into text so that one expected column serves bools, codes and
        // enums. A key without a branch here would leave got empty and fail the compare.
        if (key == Keys::enabled)
            got = m_settings->enabled() ? "true" : "false";
        else if (key == Keys::saveHistory)
            got = m_settings->saveHistory() ? "true" : "false";
        else if (key == Keys::target)
            got = m_settings->target();
        else if (key == Keys::source)
            got = m_settings->source();
        else if (key == Keys::nativeLanguage)
            got = m_settings->nativeLanguage() == Settings::defaultNativeLanguage() ? "<default>"
                                                                                    : m_settings->nativeLanguage();
        else if (key == Keys::appearance)
            got = m_settings->appearance().rawValue();
        else if (key == Keys::defaultTone)
            got = m_settings->defaultTone().rawValue();
        QCOMPARE(got, expected);
    }

    // The restart is played by a second Defaults over the same folder while the first still
    // exists, so the setters' values must have reached the file before it is built.
    void writesKeepTheirTypesAcrossARestart()
    {
        m_settings->setEnabled(false);
        m_settings->setTarget("es");
        m_settings->setDefaultTone(RewriteTone::Warm);
        m_settings->setAppearance(AppearanceMode::Dark);
        Defaults reopened(m_dir->path(), Defaults::appDomain);
        // The type matters: a false stored as text would read as true after the restart, as the
        // readRules rows show.
        QCOMPARE(reopened.object(Keys::enabled).typeId(), QMetaType::Bool);
        Settings again(reopened);
        QVERIFY(!again.enabled());
        QCOMPARE(again.target(), QStringLiteral("es"));
        QCOMPARE(again.defaultTone().value(), RewriteTone::Warm);
        QCOMPARE(reopened.object(Keys::appearance).toString(), QStringLiteral("dark"));
    }

    void writingTheAppearanceAppliesIt()
    {
        m_settings->setAppearance(AppearanceMode::Dark);
        QCOMPARE(m_appearance.applied.back(), AppearanceBackend::Scheme::Dark);
        QVERIFY(m_appearance.dark);
    }

    // The toggle starts from the look on screen, not from the stored mode. With System stored and
    // a dark desktop, dark is shown, so light is written.
    void toggleFollowsWhatIsShown_data()
    {
        QTest::addColumn<bool>("systemDark");
        QTest::addColumn<QString>("stored");
        QTest::newRow("system dark") << true << "light";
        QTest::newRow("system light") << false << "dark";
    }
    void toggleFollowsWhatIsShown()
    {
        QFETCH(bool, systemDark);
        QFETCH(QString, stored);
        m_appearance.systemDark = systemDark;
        m_settings->setAppearance(AppearanceMode::System);
        m_settings->toggleLightDark();
        QCOMPARE(m_defaults->object(Keys::appearance).toString(), stored);
    }

    void firstLaunchRegistersOnce()
    {
        QVERIFY(m_settings->registerFirstLaunch(1000.5));
        // The second call finds the key and changes nothing, so 1000.5 stays and 2000.0 is
        // dropped.
        QVERIFY(!m_settings->registerFirstLaunch(2000.0));
        QCOMPARE(m_defaults->object(Keys::memberSince).toDouble(), 1000.5);
        QCOMPARE(m_defaults->object(Keys::memberSince).typeId(), QMetaType::Double);
        // Presence alone decides: even a text that is no time counts as registered and is left as
        // it was.
        m_defaults->set(Keys::memberSince, "yesterday");
        QVERIFY(!m_settings->registerFirstLaunch());
        QCOMPARE(m_defaults->object(Keys::memberSince).toString(), QStringLiteral("yesterday"));
    }

    void displayName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("own name") << "Mira"
                                  << "Ada Lovelace"
                                  << "Mira";
        QTest::newRow("first word of full name") << ""
                                                 << "Ada Lovelace"
                                                 << "Ada";
        QTest::newRow("leading spaces") << ""
                                        << "  Ada  Lovelace"
                                        << "Ada";
        // Only the space splits words. With a tab between them both names come back as one.
        QTest::newRow("tab is no separator") << ""
                                             << "Ada\tLovelace"
                                             << "Ada\tLovelace";
        QTest::newRow("no full name") << ""
                                      << ""
                                      << "there";
        QTest::newRow("only spaces") << ""
                                     << "   "
                                     << "there";
        // The own name is tested for being empty, not for being blank, so two spaces win over Ada
        // and come back untrimmed.
        QTest::newRow("two spaces kept") << "  "
                                         << "Ada"
                                         << "  ";
    }
    void displayName()
    {
        QFETCH(QString, name);
        QFETCH(QString, fullName);
        QFETCH(QString, expected);
        QCOMPARE(Settings::displayName(name, fullName), expected);
    }

    void nativeLanguage_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("expected");
        // The first preferred language is cut at its first hyphen, so pt-BR gives pt and
        // zh-Hans-CN gives zh. A stored zh-TW, in contrast, keeps its region.
        QTest::newRow("pt-BR") << QStringList { "pt-BR", "en" } << "pt";
        QTest::newRow("zh-Hans-CN") << QStringList { "zh-Hans-CN" } << "zh";
        QTest::newRow("en") << QStringList { "en" } << "en";
        QTest::newRow("empty") << QStringList {} << "en";
        // C names no language, so it ends in the same en as an empty list.
        QTest::newRow("C locale") << QStringList { "C" } << "en";
    }
    void nativeLanguage()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QString, expected);
        QCOMPARE(Settings::defaultNativeLanguage(preferred), expected);
    }

    void ignoredApplicationsAreLinuxIDs()
    {
        for (const char* terminal : { "org.gnome.Terminal", "xfce4-terminal", "mate-terminal", "lxterminal",
                 "qterminal", "com.gexperts.Tilix", "terminator", "Alacritty", "org.wezfurlong.wezterm", "foot" })
            QVERIFY2(m_settings->isIgnored(terminal), terminal);
        QVERIFY(m_settings->isIgnored("org.keepassxc.KeePassXC"));
        QVERIFY(!m_settings->isIgnored("org.gnome.gedit"));
        QVERIFY(!m_settings->isIgnored("com.apple.Terminal"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Defaults> m_defaults;
    // Declared after m_defaults so that it is destroyed first, as it works on the Defaults it was
    // given.
    std::unique_ptr<Settings> m_settings;
    FakeAppearance m_appearance;
};

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
