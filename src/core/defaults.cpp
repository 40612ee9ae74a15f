#include "core/defaults.h"

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace brevanto {

namespace {

using json = nlohmann::json;

QVariant fromJson(const json& j)
{
    switch (j.type()) {
    case json::value_t::boolean:
        return QVariant(j.get<bool>());
    case json::value_t::number_integer:
        return QVariant(static_cast<qlonglong>(j.get<std::int64_t>()));
    case json::value_t::number_unsigned:
        return QVariant(static_cast<qlonglong>(j.get<std::uint64_t>()));
    case json::value_t::number_float:
        return QVariant(j.get<double>());
    case json::value_t::string:
        return QVariant(QString::fromStdString(j.get<std::string>()));
    case json::value_t::array: {
        QVariantList list;
        for (const auto& item : j)
            list.append(fromJson(item));
        return list;
    }
    case json::value_t::object: {
        QVariantMap map;
        for (auto it = j.begin(); it != j.end(); ++it)
            map.insert(QString::fromStdString(it.key()), fromJson(it.value()));
        return map;
    }
    default:
        return {};
    }
}

json toJson(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return static_cast<std::int64_t>(v.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return static_cast<std::uint64_t>(v.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString:
        return v.toString().toStdString();
    case QMetaType::QStringList: {
        json arr = json::array();
        for (const auto& s : v.toStringList())
            arr.push_back(s.toStdString());
        return arr;
    }
    case QMetaType::QVariantList: {
        json arr = json::array();
        for (const auto& item : v.toList())
            arr.push_back(toJson(item));
        return arr;
    }
    case QMetaType::QVariantMap: {
        json obj = json::object();
        const auto map = v.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            obj[it.key().toStdString()] = toJson(it.value());
        return obj;
    }
    default:
        return nullptr;
    }
}

// Parses a domain file. Nothing when the text is not a JSON object or is nested deeper than any stored
// value is (the limit keeps the recursive conversion far from the end of the stack).
std::optional<QVariantMap> parse(const QByteArray& bytes)
{
    const auto j = Json::parse(bytes);
    if (!j || !j->is_object())
        return std::nullopt;
    return fromJson(*j).toMap();
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The classic string-to-Boolean reading: skip leading white space, an optional sign and zeros; then
// "Y", "y", "T", "t" or a digit 1-9 mean true.
bool stringReadsTrue(const QString& s)
{
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        ++i;
    while (i < s.size() && s[i] == QLatin1Char('0'))
        ++i;
    if (i >= s.size())
        return false;
    const QChar c = s[i];
    return c == QLatin1Char('Y') || c == QLatin1Char('y') || c == QLatin1Char('T') || c == QLatin1Char('t')
        || (c >= QLatin1Char('1') && c <= QLatin1Char('9'));
}

} // namespace

QString Defaults::defaultFolder()
{
    return Paths::configHome() + QStringLiteral("/brevanto");
}

Defaults::Defaults(QString folder, QString domain, QObject* parent)
    : QObject(parent), m_path(folder + QLatin1Char('/') + domain + QStringLiteral(".json"))
{
    // What a write cut short by a crash left beside the file.
    Files::removeStaleTemporaries(
        folder, QRegularExpression(QRegularExpression::escape(domain + QStringLiteral(".json"))));
    load();
}

void Defaults::load()
{
    const auto bytes = readFile(QStringLiteral("starting from defaults"));
    if (!bytes)
        return;
    if (auto parsed = parse(*bytes)) {
        m_values = std::move(*parsed);
        m_lastBytes = *bytes;
        return;
    }
    setAsideDamaged(QStringLiteral("starting from defaults"));
}

std::optional<QByteArray> Defaults::readFile(const QString& then)
{
    const Files::Contents file = Files::read(m_path);
    switch (file.status) {
    case Files::Contents::Status::Read:
        return file.bytes;
    case Files::Contents::Status::Missing:
        return std::nullopt;
    case Files::Contents::Status::NotRegular:
        // A FIFO or the like where the file belongs holds no preferences: out of the way, like a damaged file.
        setAsideDamaged(then, QStringLiteral("is not a regular file"));
        return std::nullopt;
    case Files::Contents::Status::Failed:
        break;
    }
    // The file is there but cannot be read now (permissions, I/O): its contents are unknown, so it is never
    // written over; this session keeps its changes in memory.
    m_readOnly = true;
    Log::info(QStringLiteral("preferences: couldn't read %1; using defaults in memory and leaving the file alone")
                  .arg(QFileInfo(m_path).fileName()));
    return std::nullopt;
}

// `then` says what the session goes on with once the file is out of the way.
void Defaults::setAsideDamaged(const QString& then, const QString& what)
{
    // Keep the damaged file for inspection; never overwrite an earlier copy.
    const QString name = QFileInfo(m_path).fileName();
    if (const auto aside = Files::setAside(m_path, m_path + QStringLiteral(".damaged"))) {
        Log::info(QStringLiteral("preferences: %1 %2; set aside as %3, %4")
                      .arg(name, what, QFileInfo(*aside).fileName(), then));
        m_lastBytes.clear();
        return;
    }
    // Without a copy elsewhere, the file is the only one: it is never written over.
    m_readOnly = true;
    Log::info(QStringLiteral("preferences: %1 %2 and couldn't be set aside; using values in memory and "
                             "leaving the file alone")
                  .arg(name, what));
}

QStringList Defaults::reloadIfChangedOnDisk()
{
    if (m_readOnly)
        return {};
    const auto bytes = readFile(QStringLiteral("keeping this session's values"));
    // A file removed meanwhile gives no values to take: the next write puts this session's values back.
    if (!bytes || *bytes == m_lastBytes)
        return {};
    auto parsed = parse(*bytes);
    if (!parsed) {
        // Damaged by whoever changed it: this session's values stay and are written once it is set aside.
        setAsideDamaged(QStringLiteral("keeping this session's values"));
        return {};
    }
    Log::info(QStringLiteral("preferences: %1 was changed by another program; read it again")
                  .arg(QFileInfo(m_path).fileName()));
    QStringList changedKeys;
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        if (!parsed->contains(it.key()) || parsed->value(it.key()) != it.value())
            changedKeys << it.key();
    }
    for (auto it = parsed->cbegin(); it != parsed->cend(); ++it) {
        if (!m_values.contains(it.key()))
            changedKeys << it.key();
    }
    m_values = std::move(*parsed);
    m_lastBytes = *bytes;
    return changedKeys;
}

void Defaults::save()
{
    if (m_readOnly)
        return;
    Paths::makePrivateFolder(QFileInfo(m_path).absolutePath());
    const QByteArray bytes = QByteArray::fromStdString(toJson(m_values).dump(2)) + '\n';
    if (!Files::writeAtomically(m_path, bytes)) {
        Log::info(QStringLiteral("preferences: couldn't write %1").arg(QFileInfo(m_path).fileName()), true);
        return;
    }
    m_lastBytes = bytes;
}

QVariant Defaults::object(const QString& key) const
{
    return m_values.value(key);
}

void Defaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) {
        remove(key);
        return;
    }
    const QStringList external = reloadIfChangedOnDisk();
    m_values.insert(key, fromJson(toJson(value))); // normalise to the stored types
    save();
    announce(key, external);
}

void Defaults::remove(const QString& key)
{
    const QStringList external = reloadIfChangedOnDisk();
    m_values.remove(key);
    save();
    announce(key, external);
}

void Defaults::announce(const QString& key, const QStringList& changedOnDisk)
{
    emit changed(key);
    for (const QString& other : changedOnDisk) {
        if (other != key)
            emit changed(other);
    }
}

bool Defaults::boolStrict(const QString& key, bool fallback) const
{
    const QVariant v = m_values.value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

bool Defaults::lenientBool(const QVariant& v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (isNumber(v))
        return v.toDouble() != 0.0;
    if (v.typeId() == QMetaType::QString)
        return stringReadsTrue(v.toString());
    return false;
}

bool Defaults::boolLenient(const QString& key) const
{
    return lenientBool(m_values.value(key));
}

std::optional<QString> Defaults::string(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (isNumber(v))
        return QString::number(v.toLongLong());
    return std::nullopt;
}

std::optional<double> Defaults::number(const QString& key) const
{
    const QVariant v = m_values.value(key);
    if (isNumber(v))
        return v.toDouble();
    return std::nullopt;
}

QVariantMap Defaults::dictionary(const QString& key) const
{
    const QVariant v = m_values.value(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap {};
}

std::optional<QVariantMap> Defaults::readDomain(const QString& folder, const QString& domain)
{
    const QString path = folder + QLatin1Char('/') + domain + QStringLiteral(".json");
    const Files::Contents file = Files::read(path);
    if (file.status == Files::Contents::Status::NotRegular)
        Log::info(QStringLiteral("preferences: %1 is not a regular file; left as it is and not carried over")
                      .arg(QFileInfo(path).fileName()));
    if (file.status != Files::Contents::Status::Read)
        return std::nullopt;
    auto values = parse(file.bytes);
    if (!values)
        Log::info(QStringLiteral("preferences: %1 was damaged; left as it is and not carried over")
                      .arg(QFileInfo(path).fileName()));
    return values;
}

} // namespace brevanto
