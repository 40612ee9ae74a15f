#pragma once
// The calls into other applications over AT-SPI: the GLib glue every call needs, and AtspiCalls, which lets a
// call through only while its application answers.

#include "platform/linux/atspi.h"

#include "core/scheduler.h"
#include "platform/linux/accessibility_atspi_budget.h"

#include <QElapsedTimer>
#include <QHash>
#include <QString>

#include <dbus/dbus.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace brevanto::Atspi {

struct Unref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
// Holds one reference of a GObject and drops it at the end of its life.
template<typename T> using Owned = std::unique_ptr<T, Unref>;

// The bus name of the application an object belongs to (the registry's for the desktop).
inline QString busOf(AtspiAccessible* accessible)
{
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    return QString::fromUtf8(object->app && object->app->bus_name ? object->app->bus_name : "");
}

// What a failed call returned is released the way its kind is freed; plain values own nothing.
inline void release(gchar* chars)
{
    g_free(chars);
}
inline void release(AtspiRect* rect)
{
    g_free(rect);
}
inline void release(AtspiRange* range)
{
    g_free(range);
}
inline void release(GArray* array)
{
    if (array)
        g_array_free(array, TRUE);
}
inline void release(AtspiAccessible* accessible)
{
    if (accessible)
        g_object_unref(accessible);
}
inline void release(AtspiHyperlink* link)
{
    if (link)
        g_object_unref(link);
}
template<typename T> void release(T)
{ }

// Calls that report no errors tell a failure by their answer: no object, a negative count, a state set
// without a single state (every live object has some).
inline bool isEmptyAnswer(AtspiStateSet* set)
{
    return !set || atspi_state_set_is_empty(set);
}
template<typename T> bool isEmptyAnswer(T* pointer)
{
    return !pointer;
}
inline bool isEmptyAnswer(gint count)
{
    return count < 0;
}
template<typename T> bool isEmptyAnswer(T)
{
    return false;
}

// A call's answer: a pointer (null when there is none) or an optional value.
template<typename R> using Answer = std::conditional_t<std::is_pointer_v<R>, R, std::optional<R>>;

// Takes a string that a call returned (freeing it).
inline std::optional<QString> takeString(gchar* chars)
{
    if (!chars)
        return std::nullopt;
    QString out = QString::fromUtf8(chars);
    g_free(chars);
    return out;
}

// A question for an object of another application, on the connection its calls go over.
inline DBusMessage* questionFor(const AtspiObject* object, const char* interface, const char* method)
{
    return dbus_message_new_method_call(object->app->bus_name, object->path, interface, method);
}

} // namespace brevanto::Atspi

namespace brevanto {

// Every call into another application goes through here: refused at once while the application rests
// (after a call to it ran out the time-out), timed and charged to the turn's call time once it returns. An
// application whose pause is over gets a ping that nobody waits for; calls go to it again once it answered.
// It also knows each application's process.
struct AtspiCalls {
    AtspiCalls();
    ~AtspiCalls();
    AtspiCalls(const AtspiCalls&) = delete;
    AtspiCalls& operator=(const AtspiCalls&) = delete;

    Duration timeout { 0 };
    QtScheduler scheduler; // ends the budget's turns; declared before the budget, which posts to it
    AtspiCallBudget budget { scheduler };
    int openReads = 0; // reads begun and not ended yet
    quint64 made = 0; // calls let through so far
    QHash<QString, qint64> pidByBus;
    // How long each application took to answer its last call.
    QHash<QString, AtspiCallBudget::Micros> lastAnswer;
    // Liveness checks on their way, by application.
    QHash<QString, DBusPendingCall*> probes;

    bool beginRead(AtspiCallBudget::Read read);

    // One call, to app: refused at once while app rests, timed and charged to the turn once it returns.
    // The call gets a GError** (calls that report no errors ignore it); a call that failed answers
    // nothing, and what it returned is released.
    template<typename Fn> auto call(const QString& app, Fn&& fn) -> Atspi::Answer<std::invoke_result_t<Fn, GError**>>
    {
        using R = std::invoke_result_t<Fn, GError**>;
        if (!budget.mayCall(app))
            return Atspi::Answer<R> {};
        ++made;
        QElapsedTimer timer;
        timer.start();
        GError* error = nullptr;
        R value = fn(&error);
        charge(app, timer, error || Atspi::isEmptyAnswer(value));
        if (!error)
            return Atspi::Answer<R>(value);
        g_clear_error(&error);
        Atspi::release(value);
        return Atspi::Answer<R> {};
    }

    // One call into the application target belongs to.
    template<typename Fn> auto ask(AtspiAccessible* target, Fn&& fn)
    {
        return call(Atspi::busOf(target), std::forward<Fn>(fn));
    }

    // An application that answers one question at a time takes four times as long for the four questions of
    // a probe: when they would not all be answered within the time-out, the ones still waiting in its queue
    // would hold up the next call past it, and a slow application would be taken for one that stopped.
    [[nodiscard]] bool answersProbesInTime(const QString& app) const;

    // A call to app made outside call() (timed from timer's start) is charged like one made through it.
    void charge(const QString& app, const QElapsedTimer& timer, bool failed);

    std::optional<qint64> pidOf(AtspiAccessible* accessible);
    // Nothing is ever asked of our own process: it would wait on itself.
    bool isForeign(AtspiAccessible* accessible);

private:
    struct ProbeContext {
        AtspiCalls* calls;
        QString app;
    };
    // Pings an application whose pause is over, without waiting for the answer.
    void probe(const QString& app);
    static void onProbeAnswer(DBusPendingCall* pending, void* data);
    // The application's process id where it is known, else its bus name.
    [[nodiscard]] QString nameOf(const QString& app) const;
    void logRest(const QString& app, Duration pause);
};

} // namespace brevanto
