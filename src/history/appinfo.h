#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace brevanto {

// Display names and icons of applications by their ID (the desktop-file ID, with or without ".desktop"),
// read from the XDG desktop entries. Every answer, a failed lookup included, is cached for the life of the
// object: build one for the process and hand it to its users. Main thread only.
class HistoryStore;
struct AppRulesKnownApp;

class AppInfo final {
public:
    // The folders searched, in order of precedence: $XDG_DATA_HOME/applications, then every
    // $XDG_DATA_DIRS entry's applications folder (defaults per the XDG base-directory rules).
    static QStringList defaultApplicationFolders();

    explicit AppInfo(QStringList applicationFolders = defaultApplicationFolders(),
        QString localeName = QString()); // e.g. "de_DE"; empty means the system locale

    // The localized Name of the desktop entry (a final ".app" dropped), or the ID itself when no
    // application with that ID is installed.
    [[nodiscard]] QString name(const QString& bundleID);
    // The entry's Icon: a name in the icon theme or an absolute path; empty when no application is found or its
    // entry names none.
    [[nodiscard]] QString iconName(const QString& bundleID);

private:
    struct Info {
        QString name;
        QString iconName;
    };
    const Info& lookup(const QString& bundleID);
    [[nodiscard]] QString findDesktopFile(const QString& id) const;

    QStringList m_folders;
    QString m_locale;
    QHash<QString, Info> m_cache;
};

// The applications of the history, newest first and each once, with their display names: what the per-application
// switches list besides the running applications.
[[nodiscard]] QList<AppRulesKnownApp> historyApps(const HistoryStore& history, AppInfo& appInfo);

} // namespace brevanto
