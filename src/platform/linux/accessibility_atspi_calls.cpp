/*
 * Reports how each call to another application went to the budget and finds out when a silent one
 * answers again. A finished call ends in charge(), which hands its time to the budget and logs any
 * pause that comes back. The constructor gives the budget probe() as its way to ping; the ping
 * returns at once, and its outcome reaches the budget later through onProbeAnswer(). Process ids
 * are kept by bus name, to tell foreign objects from our own and to name applications in the log.
 */
#include "platform/linux/accessibility_atspi_calls.h"

#include "core/log.h"

#include <unistd.h>

namespace brevanto {

using namespace Atspi;

namespace {

// The bus daemon, which answers for processes: it is never left alone.
const QString kBusDaemon = QStringLiteral("org.freedesktop.DBus");

} // namespace

AtspiCalls::AtspiCalls()
{
    budget.setProbe([this](const QString& app) { probe(app); });
}

AtspiCalls::~AtspiCalls()
{
    // A cancelled call no longer notifies, so onProbeAnswer() cannot run with a pointer to a
    // destroyed object.
    for (DBusPendingCall* pending : std::as_const(probes)) {
        dbus_pending_call_cancel(pending);
        dbus_pending_call_unref(pending);
    }
}

bool AtspiCalls::beginRead(AtspiCallBudget::Read read)
{
    // A read inside a read belongs to the outer one, which has begun already.
    if (openReads == 0 && !budget.mayStart(read))
        return false;
    // A refused read leaves the count alone; a nested one takes it from 1 to 2 without asking the
    // budget.
    ++openReads;
    return true;
}

void AtspiCalls::charge(const QString& app, const QElapsedTimer& timer, bool failed)
{
    const AtspiCallBudget::Micros took(timer.nsecsElapsed() / 1000);
    // A failed call leaves the last real answer time in place.
    if (!failed)
        lastAnswer.insert(app, took);
    const std::optional<Duration> pause = budget.ended(app, took, failed);
    if (pause && budget.isBusy(app))
        Log::info(QStringLiteral("accessibility: %1 is busy; asked again once it answers").arg(nameOf(app)));
    else if (pause)
        logRest(app, *pause);
}

bool AtspiCalls::answersProbesInTime(const QString& app) const
{
    // The time-out is in milliseconds, the answer in microseconds: with 200 ms, 49,999 µs passes
    // and 50,000 µs does not. An application with no recorded answer counts as 0 and passes.
    return timeout.count() <= 0 || lastAnswer.value(app).count() * 4 < timeout.count() * 1000;
}

// Calls go to the application again once it answers.
void AtspiCalls::probe(const QString& app)
{
    DBusConnection* bus = app.isEmpty() ? nullptr : atspi_get_a11y_bus();
    DBusMessage* ping
        = bus ? dbus_message_new_method_call(app.toUtf8().constData(), "/", DBUS_INTERFACE_PEER, "Ping") : nullptr;
    DBusPendingCall* pending = nullptr;
    // On a closed connection the send can succeed and still leave pending null, hence the last
    // check.
    const bool sent = ping && dbus_connection_send_with_reply(bus, ping, &pending, int(timeout.count())) && pending;
    if (ping)
        dbus_message_unref(ping);
    if (!sent) {
        // Nothing to wait for: the next call finds out.
        budget.probed(app, true);
        return;
    }
    probes.insert(app, pending);
    dbus_pending_call_set_notify(pending, &AtspiCalls::onProbeAnswer, new ProbeContext { this, app },
        [](void* context) { delete static_cast<ProbeContext*>(context); });
}

void AtspiCalls::onProbeAnswer(DBusPendingCall* pending, void* data)
{
    const auto* context = static_cast<ProbeContext*>(data);
    AtspiCalls* calls = context->calls;
    // Copied, since the unref below frees the context while the name is still needed.
    const QString app = context->app;
    DBusMessage* reply = dbus_pending_call_steal_reply(pending);
    // Any answer but the time-out's says the application is there (one that quit answers at once).
    const bool answered = reply
        && !(dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR
            && qstrcmp(dbus_message_get_error_name(reply), DBUS_ERROR_NO_REPLY) == 0);
    if (reply)
        dbus_message_unref(reply);
    // Taken out before the unref, so the destructor never finds a released call here.
    calls->probes.remove(app);
    dbus_pending_call_unref(pending); // frees the context
    calls->budget.probed(app, answered);
    if (answered)
        Log::info(QStringLiteral("accessibility: %1 answers again").arg(calls->nameOf(app)));
}

QString AtspiCalls::nameOf(const QString& app) const
{
    // Looks only at ids already known: logging about a silent application makes no further call.
    const auto pid = pidByBus.constFind(app);
    return pid != pidByBus.constEnd() ? QString::number(*pid) : app;
}

void AtspiCalls::logRest(const QString& app, Duration pause)
{
    Log::info(QStringLiteral("accessibility: %1 did not answer; left alone for %2 s")
                  .arg(nameOf(app))
                  .arg(double(pause.count()) / 1000.0));
}

std::optional<qint64> AtspiCalls::pidOf(AtspiAccessible* accessible)
{
    const QString bus = busOf(accessible);
    if (!bus.isEmpty()) {
        if (auto it = pidByBus.constFind(bus); it != pidByBus.constEnd())
            return *it;
    }
    // Asked of the bus daemon, not of the application.
    const std::optional<guint> pid
        = call(kBusDaemon, [accessible](GError** e) { return atspi_accessible_get_process_id(accessible, e); });
    if (!pid || *pid == 0)
        return std::nullopt;
    // Objects without a bus name would all share one key, so theirs is not kept.
    if (!bus.isEmpty())
        pidByBus.insert(bus, qint64(*pid));
    return qint64(*pid);
}

bool AtspiCalls::isForeign(AtspiAccessible* accessible)
{
    const std::optional<qint64> pid = pidOf(accessible);
    // An unknown process counts as not foreign, so its objects are left alone.
    return pid && *pid != qint64(::getpid());
}

} // namespace brevanto
