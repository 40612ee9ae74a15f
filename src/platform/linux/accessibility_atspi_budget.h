#pragma once

#include "core/scheduler.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace brevanto {

// Decides which calls the AT-SPI backend may make into other applications, so that no application can hold
// our event loop for long.
//
// An application that let a call run out its time-out is left alone (every call into it is refused at once)
// for a pause that starts at one second and doubles, up to half a minute, while it keeps timing out: a
// stopped or hung process answers nothing, and each call would otherwise wait out the whole time-out. Once
// the pause is over, the application is sent a liveness check that does not wait (the probe); calls go to
// it again only after it answered. A check costs us nothing, so one that goes unanswered is sent again a
// second later, and a resting application is checked at once when it sends an event: one that answers (a
// stopped process that was continued, one that was busy for a moment) is read again at once, not after the
// pause.
//
// A time-out of an application that ran since its previous one (it answered a call or sent an event; an
// answered check alone does not count, since some toolkits answer it from a thread of its own while their
// own thread hangs) is a busy moment, not a hang (a browser laying out a long text while the user types
// goes quiet for longer than the time-out): the application is checked at once, asked again as soon as it
// answers, and its pause starts over. Only time-outs with nothing from the application between them make
// the pauses grow, so that a hung one costs one time-out per pause; one that answers checks while it hangs
// costs one more, at its first.
//
// The calls made in one turn of the event loop (a typing tick, one event handler) share a budget of time.
// Once it is spent, new background reads are refused until the next turn; a read that has begun runs to its
// end (its calls are still checked against the pauses), so that none is cut off halfway. A read the user
// waits for (the line being typed) is never refused for the turn's time: the budget defers background work
// (a selection nobody made, a check for a lost event), never that read.
//
// A read the user asked for (a hot key) is no background work: it is not refused for the turn's time, and
// its calls go to a resting application too, until one of them runs out the time-out; the rest of that
// read is then refused, so that it costs at most one time-out.
class AtspiCallBudget {
public:
    using Micros = std::chrono::microseconds;
    static constexpr Duration kTurnBudget { 50 };
    static constexpr Duration kFirstPause { 1000 };
    static constexpr Duration kLongestPause { 30000 };
    // A time-out this long after the previous one starts the pauses over.
    static constexpr Duration kForgetAfter { 60000 };

    explicit AtspiCallBudget(Scheduler& scheduler) : m_scheduler(scheduler) { }

    // A call that ran this close to the time-out ran it out.
    void setTimeout(Duration timeout) { m_timeout = timeout; }
    // Sends an application the liveness check; its outcome comes back through probed(). Without one, the
    // first call after a pause is the check.
    void setProbe(std::function<void(const QString& app)> probe) { m_probe = std::move(probe); }

    // What a read is for: background work, or the read the user waits for (never refused for time).
    enum class Read { Background, Awaited };
    // Before a read (several calls): false when this turn's budget is spent and the read is background work.
    [[nodiscard]] bool mayStart(Read read = Read::Background);
    // Before every call into an application: false while it rests or its liveness check is outstanding,
    // unless a read the user asked for is under way and app has not timed out during it.
    [[nodiscard]] bool mayCall(const QString& app);
    // A read the user asked for begins or ends.
    void beginUserRead();
    void endUserRead();
    // After every call: its time is charged to the turn. A call into app that failed after running out the
    // time-out sends app to rest; the pause is returned then. A slow call that answered is no time-out.
    std::optional<Duration> ended(const QString& app, Micros took, bool failed);
    // The application rests after a time-out in a busy moment (see above): it is being checked.
    [[nodiscard]] bool isBusy(const QString& app) const;
    // The liveness check of app came back: answered (calls go to it again), or not within the time-out (the
    // check is sent again a second later).
    void probed(const QString& app, bool answered);
    // The application sent an event: it runs. One that rests is checked at once rather than at the end of its
    // pause; its answer ends the rest.
    void heardFrom(const QString& app);

    // The application timed out and has not answered since.
    [[nodiscard]] bool isResting(const QString& app) const;
    // Operations and calls refused so far.
    [[nodiscard]] quint64 refusals() const { return m_refusals; }
    // Calls that ran out the time-out so far.
    [[nodiscard]] quint64 timeouts() const { return m_timeouts; }
    // Calls refused or timed out so far: unchanged over a piece of work, every call of it was answered.
    [[nodiscard]] quint64 unanswered() const { return m_refusals + m_timeouts; }
    // Call time charged to the current turn.
    [[nodiscard]] Micros spent() const { return m_spent; }

private:
    struct Rest {
        Duration until { 0 };
        Duration pause { 0 };
        std::optional<Duration> lastTimeout;
        bool silent = false; // has not answered since its last time-out
        bool probing = false; // its liveness check is on its way
        bool ran = true; // answered a call or sent an event since its last time-out
        bool busy = false; // its last time-out came in a busy moment
    };

    void charge(Micros took);
    Duration timedOut(const QString& app, Rest& rest);
    void check(const QString& app, Rest& rest);
    bool refuse();

    Scheduler& m_scheduler;
    Duration m_timeout { 0 };
    std::function<void(const QString&)> m_probe;
    QHash<QString, Rest> m_resting; // by the application's bus name
    Micros m_spent { 0 };
    bool m_turnEndPosted = false;
    quint64 m_refusals = 0;
    quint64 m_timeouts = 0;
    bool m_userRead = false;
    QSet<QString> m_timedOutInUserRead; // applications that timed out during the user's read
};

} // namespace brevanto
