/*
 * Keeps the last known state of the desktop's accessibility switch, and can turn the switch on or
 * open a settings page for it. The state comes from blocking D-Bus calls in reread(), which runs
 * at construction, when the launcher's name changes owner, on a retry, and when a signal or a
 * successful Set leaves the value unknown. Signals that carry the value go through the watcher to
 * setEnabled() without another read. isTrusted() and obstacle() work from the kept m_hasBus and
 * m_enabled and make no call.
 */
#include "platform/linux/accessibilitytrust_dbus.h"

#include "core/log.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QProcess>
#include <QStandardPaths>

namespace brevanto {

namespace {

const QString service = QStringLiteral("org.a11y.Bus");
const QString path = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString isEnabledName = QStringLiteral("IsEnabled");

// The desktops' accessibility settings pages: the desktop that XDG_CURRENT_DESKTOP names comes first.
struct SettingsPage {
    const char* desktop;
    const char* program;
    // Null when the program is started without arguments.
    const char* argument;
};
constexpr SettingsPage pages[] = {
    { "GNOME", "gnome-control-center", "universal-access" },
    { "KDE", "systemsettings", "kcm_access" },
    { "XFCE", "xfce4-accessibility-settings", nullptr },
    { "MATE", "mate-at-properties", nullptr },
    { "Cinnamon", "cinnamon-settings", "universal-access" },
};

// Takes both forms a value arrives in: a Get reply holds a QDBusVariant, while the map of a
// PropertiesChanged signal can hold the bare value. The type check matters because
// QVariant::toBool() would also turn a number 1 or the string "true" into true.
bool isTrueBool(const QVariant& value)
{
    const QVariant plain
        = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value; // unwrap a variant
    return plain.typeId() == QMetaType::Bool && plain.toBool();
}

// An error that is an answer all the same: nobody owns the launcher's name, so this session has no
// accessibility bus. Any other (no reply in time, a launcher still starting) says nothing yet.
bool saysNoBus(const QDBusMessage& reply)
{
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

// Receives the bus's signals for the trust object (QtDBus delivers signals only to slots).
class DBusAccessibilityTrust::Watcher final : public QObject {
    Q_OBJECT
public:
    explicit Watcher(DBusAccessibilityTrust& trust) : m_trust(trust), m_owner(service, trust.m_bus)
    {
        // Fires when the name appears, vanishes or passes to another process. Each case needs a
        // full read, since both the address and the switch may differ under the new owner.
        connect(&m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { m_trust.reread(); });
        m_trust.m_bus.connect(service, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
            SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }

public slots:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated)
    {
        // The signal is shared by all interfaces of the object, so those of other interfaces
        // arrive here too.
        if (interface != statusInterface)
            return;
        // A changed property comes either with its new value or, in the invalidated list, by name
        // alone; the latter has to be fetched.
        if (const auto it = changed.constFind(isEnabledName); it != changed.constEnd())
            m_trust.setEnabled(isTrueBool(*it));
        else if (invalidated.contains(isEnabledName))
            m_trust.reread();
    }

private:
    DBusAccessibilityTrust& m_trust;
    QDBusServiceWatcher m_owner;
};

DBusAccessibilityTrust::DBusAccessibilityTrust(bool isX11, Scheduler& scheduler, const QDBusConnection& bus)
    : m_isX11(isX11), m_bus(bus), m_retry(scheduler, firstRetry, longestRetry)
{
    // m_hasBus stays Unknown here, and obstacle() reports NotX11 before it looks at that.
    if (!m_isX11)
        return;
    // No watcher or retry is set up on this path, so the constructor leaves nothing that would
    // later move the state away from Absent.
    if (!m_bus.isConnected()) {
        m_hasBus = Bus::Absent;
        return;
    }
    // Watch first, then read, so that no change between the two is missed.
    m_watcher = std::make_unique<Watcher>(*this);
    // Blocks the caller for up to two timeouts, one for GetAddress and one for Get.
    reread();
}

// Defined here because unique_ptr needs the complete Watcher type to delete it, and the header
// only declares that class.
DBusAccessibilityTrust::~DBusAccessibilityTrust() = default;

// Asks for the address first and for the switch only if a bus is there. Trust and obstacle are
// compared before and after, so listeners hear at most once per read and never see a half-updated
// state.
void DBusAccessibilityTrust::reread()
{
    const bool wasTrusted = isTrusted();
    const Obstacle was = obstacle();
    const QDBusMessage address = m_bus.call(
        QDBusMessage::createMethodCall(service, path, QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, timeoutMs);
    // A default-constructed message has the type InvalidMessage, which here means that no call has
    // gone unanswered so far.
    QDBusMessage unanswered;
    if (address.type() == QDBusMessage::ReplyMessage) {
        // A reply with an empty address counts as an answer too: the launcher runs but has no bus
        // to offer.
        const bool present = !address.arguments().isEmpty() && !address.arguments().first().toString().isEmpty();
        m_hasBus = present ? Bus::Present : Bus::Absent;
    } else if (saysNoBus(address)) {
        m_hasBus = Bus::Absent;
    } else {
        unanswered = address;
    }
    // Also taken when GetAddress got no answer but an earlier read had found no bus; the retry
    // below is still scheduled then.
    if (m_hasBus == Bus::Absent) {
        m_enabled = false;
    } else if (unanswered.type() == QDBusMessage::InvalidMessage) {
        QDBusMessage get = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
        get << statusInterface << isEnabledName;
        const QDBusMessage reply = m_bus.call(get, QDBus::Block, timeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage)
            m_enabled = !reply.arguments().isEmpty() && isTrueBool(reply.arguments().first());
        else
            unanswered = reply;
    }
    // An answer ends the run of retries, including an answer that there is no bus.
    if (unanswered.type() == QDBusMessage::InvalidMessage) {
        m_retry.answered();
    } else {
        // Kept as it was: a busy session's silence is no answer.
        const Duration wait = m_retry.again([this] { reread(); });
        Log::info(
            QStringLiteral("accessibility status: no answer from the accessibility bus (%1); asking again in %2 s")
                .arg(unanswered.errorName())
                .arg(double(wait.count()) / 1000.0));
    }
    // The obstacle is compared as well because it can change while trust stays false, for example
    // from Unknown to Absent.
    if (wasTrusted != isTrusted() || was != obstacle())
        notifyChanged();
}

void DBusAccessibilityTrust::setEnabled(bool enabled)
{
    // Drops repeats, such as the signal that follows a Set whose value enableAccessibility() has
    // already taken over.
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // Without a known bus isTrusted() is false whatever the switch says, so the value is stored
    // silently.
    if (m_hasBus == Bus::Present)
        notifyChanged();
}

bool DBusAccessibilityTrust::isTrusted() const
{
    return m_isX11 && m_hasBus == Bus::Present && m_enabled;
}

AccessibilityTrust::Obstacle DBusAccessibilityTrust::obstacle() const
{
    if (!m_isX11)
        return Obstacle::NotX11;
    // While the bus has not answered yet, nothing says the user could not switch accessibility on.
    return m_hasBus == Bus::Absent ? Obstacle::NoAccessibilityBus : Obstacle::None;
}

// True means that the Set was answered, not that isTrusted() now holds: outside X11 it stays
// false.
bool DBusAccessibilityTrust::enableAccessibility()
{
    if (!m_bus.isConnected())
        return false;
    QDBusMessage set = QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Set"));
    // The Set method expects its value as a D-Bus variant; a bare bool would give the call the
    // wrong signature.
    set << statusInterface << isEnabledName << QVariant::fromValue(QDBusVariant(true));
    if (m_bus.call(set, QDBus::Block, timeoutMs).type() != QDBusMessage::ReplyMessage)
        return false;
    // The bus answered: take the new value now rather than when its signal arrives.
    if (m_hasBus == Bus::Present)
        setEnabled(true);
    else
        reread();
    return true;
}

bool DBusAccessibilityTrust::openAccessibilitySettings()
{
    // The variable may list several names, as in "ubuntu:GNOME", hence the substring test below.
    const QString current = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
    QList<const SettingsPage*> order;
    for (const auto& page : pages) {
        // With "KDE" the order becomes systemsettings, gnome-control-center, then the rest as in
        // the table. With no match the table's order stands, so any installed page can still
        // serve.
        if (current.contains(QLatin1String(page.desktop), Qt::CaseInsensitive))
            order.prepend(&page);
        else
            order.append(&page);
    }
    for (const SettingsPage* page : order) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(page->program));
        if (program.isEmpty())
            continue;
        QStringList arguments;
        if (page->argument)
            arguments << QLatin1String(page->argument);
        // A program that fails to start gives way to the next one.
        if (QProcess::startDetached(program, arguments))
            return true;
    }
    return false;
}

} // namespace brevanto

#include "accessibilitytrust_dbus.moc"
