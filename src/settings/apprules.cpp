#include "settings/apprules.h"

#include "settings/keys.h"

#include <QCollator>
#include <QSet>

#include <algorithm>

namespace brevanto {

namespace {

AppRules::Overrides loadOverrides(const Defaults& defaults)
{
    const QVariant stored = defaults.object(Keys::appsOverrides);
    if (stored.typeId() != QMetaType::QVariantMap)
        return {};
    AppRules::Overrides out;
    const QVariantMap map = stored.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // One value of another type makes the whole table untrustworthy.
        if (it.value().typeId() != QMetaType::Bool)
            return {};
        out.insert(it.key(), it.value().toBool());
    }
    return out;
}

} // namespace

AppRules::AppRules(Defaults& defaults, const Settings& settings, UsageRecorder& usage, QString ownBundleID,
    Sources sources, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_settings(settings)
    , m_usage(usage)
    , m_ownBundleID(std::move(ownBundleID))
    , m_sources(std::move(sources))
    , m_othersEnabled(defaults.boolStrict(Keys::appsOthersEnabled, true))
    , m_overrides(loadOverrides(defaults))
{ }

void AppRules::setOthersEnabled(bool value)
{
    const bool differs = value != m_othersEnabled;
    m_othersEnabled = value;
    m_defaults.set(Keys::appsOthersEnabled, value);
    if (differs)
        emit changed();
}

void AppRules::setOverrides(const Overrides& value)
{
    const bool differs = value != m_overrides;
    m_overrides = value;
    storeOverrides();
    if (differs)
        emit changed();
}

void AppRules::storeOverrides()
{
    QVariantMap map;
    for (auto it = m_overrides.cbegin(); it != m_overrides.cend(); ++it)
        map.insert(it.key(), it.value());
    m_defaults.set(Keys::appsOverrides, map);
}

bool AppRules::isEnabled(const QString& bundleID) const
{
    const auto it = m_overrides.constFind(bundleID);
    return it != m_overrides.constEnd() ? *it : m_othersEnabled;
}

void AppRules::set(const QString& bundleID, bool enabled)
{
    m_overrides.insert(bundleID, enabled);
    emit changed();
    storeOverrides();
    UsageEvent event;
    event.name = enabled ? QStringLiteral("app.turned_on") : QStringLiteral("app.turned_off");
    event.app = bundleID;
    m_usage.record(event);
}

void AppRules::setAll(bool enabled)
{
    m_usage.record(
        UsageEvent { .name = enabled ? QStringLiteral("apps.all_turned_on") : QStringLiteral("apps.all_turned_off") });
    setOthersEnabled(enabled);
    Overrides all;
    for (const QString& id : knownApps())
        all.insert(id, enabled);
    setOverrides(all);
}

QStringList AppRules::knownApps() const
{
    // Names found along the way serve when the desktop entry gives none.
    QHash<QString, QString> names;
    QSet<QString> ids;
    for (auto it = m_overrides.cbegin(); it != m_overrides.cend(); ++it)
        ids.insert(it.key());
    if (m_sources.historyApps) {
        for (const KnownApp& app : m_sources.historyApps()) {
            ids.insert(app.bundleID);
            if (!app.name.isEmpty())
                names.insert(app.bundleID, app.name);
        }
    }
    if (m_sources.running) {
        for (const RunningApp& app : m_sources.running->regularApplications()) {
            if (app.bundleID.isEmpty())
                continue;
            ids.insert(app.bundleID);
            if (!app.name.isEmpty() && !names.contains(app.bundleID))
                names.insert(app.bundleID, app.name);
        }
    }

    struct Row {
        QString id;
        QString name;
    };
    std::vector<Row> rows;
    for (const QString& id : std::as_const(ids)) {
        if (id.isEmpty() || id == m_ownBundleID || m_settings.isIgnored(id))
            continue;
        QString name = m_sources.displayName ? m_sources.displayName(id) : QString();
        if (name.isEmpty())
            name = names.value(id, id);
        rows.push_back({ id, name });
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(
        rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return collator.compare(a.name, b.name) < 0; });
    QStringList out;
    out.reserve(qsizetype(rows.size()));
    for (const Row& row : rows)
        out << row.id;
    return out;
}

} // namespace brevanto
