#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace brevanto {

// A typed preferences domain: one JSON object in <folder>/<domain>.json. Types are kept apart: a stored
// Boolean is not the string "true", an integer is not a double. Every write goes through to the file at
// once (atomic replace, mode 0600) and emits one changed() signal. A file that another program changed
// meanwhile is read again first: its keys stay, except the one being written, and each key it changed is
// announced too. A damaged file (not a JSON object, or nested deeper than maxNesting), or what is not a regular
// file (a FIFO, a socket, a device) in its place, is set aside and the domain starts empty; a file that cannot
// be read, or is damaged and cannot be set aside, is left alone and the domain runs on values in memory for the
// session. Values are QVariants of type bool, qlonglong, double, QString, QVariantList or QVariantMap.
class Defaults final : public QObject {
    Q_OBJECT
public:
    static inline const QString appDomain = QStringLiteral("com.brevanto.app");
    // The deepest nesting of arrays and objects a domain file may have; a deeper file counts as damaged.
    static constexpr int maxNesting = Json::maxNesting;

    // The folder of every domain: $XDG_CONFIG_HOME/brevanto.
    static QString defaultFolder();

    Defaults(QString folder, QString domain, QObject* parent = nullptr);

    [[nodiscard]] QString filePath() const { return m_path; }

    // The stored value, or an invalid QVariant when the key is absent.
    [[nodiscard]] QVariant object(const QString& key) const;
    [[nodiscard]] bool contains(const QString& key) const { return m_values.contains(key); }
    [[nodiscard]] QStringList keys() const { return m_values.keys(); }

    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);

    // Only a stored Boolean counts; anything else gives the default.
    [[nodiscard]] bool boolStrict(const QString& key, bool fallback) const;
    // The platform's lenient read: a Boolean, a non-zero number, or a string read as true ("YES", "true",
    // "1"...); false when absent.
    [[nodiscard]] bool boolLenient(const QString& key) const;
    // A stored string unchanged, a stored number as its decimal text; nothing for any other type.
    [[nodiscard]] std::optional<QString> string(const QString& key) const;
    // A stored number as a double; nothing for any other type.
    [[nodiscard]] std::optional<double> number(const QString& key) const;
    // A stored dictionary, or an empty one.
    [[nodiscard]] QVariantMap dictionary(const QString& key) const;

    // Reads another domain's file without keeping it (for the migration of earlier installs). Nothing when
    // the file does not exist or cannot be read; a damaged file, or one that is not a regular file, is logged
    // and left as it is.
    static std::optional<QVariantMap> readDomain(const QString& folder, const QString& domain);

    // The lenient Boolean reading of one value, shared with the domain reader.
    static bool lenientBool(const QVariant& value);

signals:
    void changed(const QString& key);

private:
    void load();
    // The file's bytes; nothing when it does not exist or cannot be read (then it counts as read-only). What is
    // not a regular file is set aside, and the session goes on as `then` says.
    std::optional<QByteArray> readFile(const QString& then);
    // `what` is wrong with the file, as the log line says it.
    void setAsideDamaged(const QString& then, const QString& what = QStringLiteral("was damaged"));
    // Takes in what another program wrote to the file since this one last read or wrote it; the keys whose
    // values that changed.
    QStringList reloadIfChangedOnDisk();
    void save();
    void announce(const QString& key, const QStringList& changedOnDisk);

    QString m_path;
    QVariantMap m_values;
    // The file as this object last read or wrote it.
    QByteArray m_lastBytes;
    // Set when the file exists but could not be read or, damaged, could not be set aside: it is never
    // written over.
    bool m_readOnly = false;
};

} // namespace brevanto
