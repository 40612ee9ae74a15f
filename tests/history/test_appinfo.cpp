/*
 * Checks how AppInfo turns an application ID into a display name and an icon name by reading
 * desktop entries. Each test writes its entries into temporary folders and passes those folders
 * and a locale to AppInfo, so the desktop of the machine plays no part. Folder order, locale
 * fallback, caching of misses and the default folder list are covered, with the ID itself as the
 * answer when no entry fits.
 */
#include "history/appinfo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace brevanto;

namespace {

void writeEntry(const QString& path, const QByteArray& body)
{
    // Creates missing parents too, which the entry in the kde subfolder relies on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body);
}

} // namespace

class TestAppInfo : public QObject {
    Q_OBJECT
private slots:
    void namesFromDesktopEntries()
    {
        QTemporaryDir home, system;
        const QString userApps = home.filePath("applications");
        const QString systemApps = system.filePath("applications");
        // Name=New belongs to an action group further down and must not replace the entry's own
        // name.
        writeEntry(systemApps + "/org.example.Editor.desktop",
            "[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\n"
            "Name[de_CH]=Texteditor CH\nIcon=accessories-text-editor\n[Desktop Action new]\nName=New\n");
        // The file holds \s, which is the desktop entry escape for a space.
        writeEntry(
            userApps + "/org.example.Editor.desktop", "[Desktop Entry]\nType=Application\nName=My Editor\\sOverride\n");
        writeEntry(systemApps + "/kde/okular.desktop", "[Desktop Entry]\nName=Okular\n");
        writeEntry(systemApps + "/bundle.desktop", "[Desktop Entry]\nName=Old Thing.app\n");
        // Contains "app" but doesn't end in ".app", so it must stay whole, while "Old Thing.app"
        // loses its ending.
        writeEntry(systemApps + "/apple.desktop", "[Desktop Entry]\nName=Big apple\n");
        writeEntry(systemApps + "/removed.desktop", "[Desktop Entry]\nName=Removed\nHidden=true\n");

        AppInfo de({ userApps, systemApps }, QStringLiteral("de_DE.UTF-8"));
        QCOMPARE(de.name("org.example.Editor"), QStringLiteral("My Editor Override")); // the user's entry wins
        AppInfo system_({ systemApps }, QStringLiteral("de_DE.UTF-8"));
        // There is no Name[de_DE], so the lookup falls back from de_DE to de; de_CH below has an
        // exact match, and fr_FR ends at the plain Name.
        QCOMPARE(system_.name("org.example.Editor"), QStringLiteral("Texteditor"));
        QCOMPARE(system_.name("org.example.Editor.desktop"), QStringLiteral("Texteditor"));
        QCOMPARE(AppInfo({ systemApps }, "de_CH").name("org.example.Editor"), QStringLiteral("Texteditor CH"));
        QCOMPARE(AppInfo({ systemApps }, "fr_FR").name("org.example.Editor"), QStringLiteral("Text Editor"));
        // An entry in a subfolder has an ID with a dash for the slash: kde/okular.desktop is
        // kde-okular.
        QCOMPARE(system_.name("kde-okular"), QStringLiteral("Okular"));
        QCOMPARE(system_.name("bundle"), QStringLiteral("Old Thing"));
        QCOMPARE(system_.name("apple"), QStringLiteral("Big apple"));
        // Hidden=true makes the entry count as absent, so the ID comes back.
        QCOMPARE(system_.name("removed"), QStringLiteral("removed"));
        // As a path this would reach the existing apple.desktop; an ID must not be followed that
        // way.
        QCOMPARE(system_.name("../applications/apple"), QStringLiteral("../applications/apple"));
    }

    void unknownApplicationsAreCachedAsTheyWere()
    {
        QTemporaryDir dir;
        AppInfo info({ dir.path() }, QStringLiteral("en_US"));
        QCOMPARE(info.name("org.example.Later"), QStringLiteral("org.example.Later"));
        QCOMPARE(info.iconName("org.example.Later"), QString());
        // The entry appears only after the first lookup. The miss is remembered, so this object
        // keeps its answer, and only a new one reads the file.
        writeEntry(dir.filePath("org.example.Later.desktop"), "[Desktop Entry]\nName=Later\nIcon=later\n");
        QCOMPARE(info.name("org.example.Later"), QStringLiteral("org.example.Later"));
        QCOMPARE(info.iconName("org.example.Later"), QString());
        AppInfo fresh({ dir.path() }, "en_US");
        QCOMPARE(fresh.name("org.example.Later"), QStringLiteral("Later"));
        QCOMPARE(fresh.iconName("org.example.Later"), QStringLiteral("later"));
    }

    void defaultFoldersFollowTheXdgVariables()
    {
        qputenv("XDG_DATA_HOME", "/tmp/home-data");
        // The relative item must be dropped, and the trailing slash must not lead to a double one.
        qputenv("XDG_DATA_DIRS", "/opt/a:relative:/usr/share/");
        QCOMPARE(AppInfo::defaultApplicationFolders(),
            QStringList({ "/tmp/home-data/applications", "/opt/a/applications", "/usr/share/applications" }));
        // XDG_DATA_HOME is still set, so mid(1) skips the user's folder and leaves the standard
        // system folders.
        qunsetenv("XDG_DATA_DIRS");
        QCOMPARE(AppInfo::defaultApplicationFolders().mid(1),
            QStringList({ "/usr/local/share/applications", "/usr/share/applications" }));
    }
};

QTEST_MAIN(TestAppInfo)
#include "test_appinfo.moc"
