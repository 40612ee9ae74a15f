/*
 * Turns application IDs into display names and icons by finding and reading their desktop entries.
 * name() and iconName() both go through lookup(), which answers from the cache or else finds the
 * file, parses it and picks the best localized name. The folder list and the locale are fixed at
 * construction, so later changes to the environment have no effect. historyApps() uses the same
 * lookup to name the applications found in the history.
 */
#include "history/appinfo.h"

#include "history/historystore.h"
#include "settings/apprules.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace brevanto {

namespace {

// Unescapes a desktop-entry string value (\s, \n, \t, \r, \\).
QString unescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar n = value.at(++i);
        switch (n.unicode()) {
        case u's':
            out.append(u' ');
            break;
        case u'n':
            out.append(u'\n');
            break;
        case u't':
            out.append(u'\t');
            break;
        case u'r':
            out.append(u'\r');
            break;
        default:
            // Covers the escaped backslash and unknown escapes alike: the backslash is dropped and
            // the next character kept, so "\;" becomes ";".
            out.append(n);
        }
    }
    return out;
}

// The keys of the [Desktop Entry] group.
QHash<QString, QString> readDesktopEntry(const QString& path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return values;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // The next group header ends the read, so keys of later groups, such as a Name in an
            // action group, can't mix with the entry's own.
            if (inEntry)
                break;
            inEntry = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The first of two equal keys wins. Trimming comes before unescaping, so a leading space
        // written as "\s" survives.
        if (!values.contains(key))
            values.insert(key, unescape(line.mid(eq + 1).trimmed()));
    }
    return values;
}

// The candidates for a localized key, most specific first: lang_COUNTRY@MODIFIER, lang_COUNTRY,
// lang@MODIFIER, lang.
QStringList localeVariants(const QString& localeName)
{
    // For "de_DE.UTF-8@euro" the modifier "euro" is taken first, then the cut at the dot leaves
    // "de_DE". The result is de_DE@euro, de_DE, de@euro, de. "C.UTF-8" gives an empty list, which
    // leaves the caller with the plain Name.
    QString locale = localeName;
    const qsizetype dot = locale.indexOf(u'.');
    QString modifier;
    const qsizetype at = locale.indexOf(u'@');
    if (at >= 0)
        modifier = locale.mid(at + 1);
    if (dot >= 0)
        locale = locale.left(dot);
    else if (at >= 0)
        locale = locale.left(at);
    const qsizetype underscore = locale.indexOf(u'_');
    const QString lang = underscore >= 0 ? locale.left(underscore) : locale;
    const QString country = underscore >= 0 ? locale.mid(underscore + 1) : QString();
    QStringList out;
    if (!country.isEmpty() && !modifier.isEmpty())
        out << lang + u'_' + country + u'@' + modifier;
    if (!country.isEmpty())
        out << lang + u'_' + country;
    if (!modifier.isEmpty())
        out << lang + u'@' + modifier;
    if (!lang.isEmpty() && lang != QStringLiteral("C") && lang != QStringLiteral("POSIX"))
        out << lang;
    return out;
}

QString systemLocaleName()
{
    // The order is the POSIX precedence for message texts: LC_ALL overrides LC_MESSAGES, which
    // overrides LANG. An empty variable counts as unset.
    for (const char* var : { "LC_ALL", "LC_MESSAGES", "LANG" }) {
        const QString v = qEnvironmentVariable(var);
        if (!v.isEmpty())
            return v;
    }
    return QLocale::system().name();
}

} // namespace

QStringList AppInfo::defaultApplicationFolders()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative path is not valid here: for the data home the default takes its place, while in
    // the XDG_DATA_DIRS list below such an entry is just dropped.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share/:/usr/share/");
    QStringList out { QDir(dataHome).filePath(QStringLiteral("applications")) };
    for (const QString& dir : dataDirs.split(u':', Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            out << QDir(dir).filePath(QStringLiteral("applications"));
    return out;
}

AppInfo::AppInfo(QStringList applicationFolders, QString localeName)
    : m_folders(std::move(applicationFolders)), m_locale(localeName.isEmpty() ? systemLocaleName() : localeName)
{ }

QString AppInfo::name(const QString& bundleID)
{
    return lookup(bundleID).name;
}

QString AppInfo::iconName(const QString& bundleID)
{
    return lookup(bundleID).iconName;
}

QString AppInfo::findDesktopFile(const QString& id) const
{
    // A slash or a leading dot could lead the joined path out of the folder or to a hidden file,
    // so such IDs find nothing.
    if (id.isEmpty() || id.contains(u'/') || id.startsWith(u'.'))
        return {};
    const QString fileName = id + QStringLiteral(".desktop");
    for (const QString& folder : m_folders) {
        const QString direct = QDir(folder).filePath(fileName);
        // The direct file is tried first because it spares the walk. Each folder is finished,
        // subfolders included, before the next one, which keeps the order of precedence. In the
        // walk, "kde/foo.desktop" matches the ID "kde-foo".
        if (QFileInfo(direct).isFile())
            return direct;
        // Entries in subfolders have IDs with the folder separators turned into hyphens.
        QDirIterator it(folder, { QStringLiteral("*.desktop") }, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QString relative = QDir(folder).relativeFilePath(path);
            relative.replace(u'/', u'-');
            if (relative == fileName)
                return path;
        }
    }
    return {};
}

const AppInfo::Info& AppInfo::lookup(const QString& bundleID)
{
    // The cache key is the ID as passed in, so "foo" and "foo.desktop" are cached separately and
    // each falls back to its own spelling.
    if (const auto it = m_cache.constFind(bundleID); it != m_cache.constEnd())
        return *it;

    QString id = bundleID;
    if (id.endsWith(QStringLiteral(".desktop")))
        id.chop(8);
    Info info { bundleID, QString() };
    const QString path = findDesktopFile(id);
    if (!path.isEmpty()) {
        const auto values = readDesktopEntry(path);
        // A hidden entry counts as not installed. The search has already stopped at it, so it also
        // masks an entry with the same ID in a later folder.
        const bool hidden = values.value(QStringLiteral("Hidden")) == QStringLiteral("true");
        QString name;
        for (const QString& variant : localeVariants(m_locale)) {
            name = values.value(QStringLiteral("Name[%1]").arg(variant));
            if (!name.isEmpty())
                break;
        }
        if (name.isEmpty())
            name = values.value(QStringLiteral("Name"));
        if (!hidden && !name.isEmpty()) {
            if (name.endsWith(QStringLiteral(".app")))
                name.chop(4);
            info.name = name;
            info.iconName = values.value(QStringLiteral("Icon"));
        }
    }
    // The reference points into the hash and may dangle after the next insert, so callers must
    // copy what they need before another lookup.
    return *m_cache.insert(bundleID, info);
}

QList<AppRulesKnownApp> historyApps(const HistoryStore& history, AppInfo& appInfo)
{
    QList<AppRulesKnownApp> apps;
    QSet<QString> seen;
    for (const HistoryEntry& entry : history.entries()) {
        // Entries without an application are skipped; the rest keep the order in which the history
        // first names them.
        if (entry.appBundleID.isEmpty() || seen.contains(entry.appBundleID))
            continue;
        seen.insert(entry.appBundleID);
        apps.push_back({ entry.appBundleID, appInfo.name(entry.appBundleID) });
    }
    return apps;
}

} // namespace brevanto
