/*
 * Keeps account of the time spent on calls and of the applications that stopped answering, and
 * decides from it which reads and calls may go ahead. Callers ask mayStart and mayCall first and
 * report each call to ended; probed and heardFrom bring news that can end a rest. An application's
 * entry is created at its first time-out and stays after it recovers, so that the next time-out
 * can be judged against the last.
 */
#include "platform/linux/accessibility_atspi_budget.h"

#include <algorithm>
#include <utility>

namespace brevanto {

bool AtspiCallBudget::refuse()
{
    ++m_refusals;
    return false;
}

bool AtspiCallBudget::mayStart(Read read)
{
    // With 49 ms spent a background read still begins; at 50 ms it is refused, and only then
    // counted as a refusal.
    return read == Read::Awaited || m_spent < kTurnBudget || refuse();
}

bool AtspiCallBudget::mayCall(const QString& app)
{
    const auto it = m_resting.find(app);
    if (it == m_resting.end() || !it->silent)
        return true;
    if (m_userRead && !m_timedOutInUserRead.contains(app))
        return true;
    if (m_scheduler.now() < it->until || it->probing)
        return refuse();
    if (!m_probe)
        return true;
    // The call that sets off the check is refused even if the answer comes back at once; the next
    // call benefits from it.
    check(app, *it);
    return refuse();
}

void AtspiCallBudget::check(const QString& app, Rest& rest)
{
    // Set first: a check may come back at once.
    rest.probing = true;
    m_probe(app);
}

void AtspiCallBudget::heardFrom(const QString& app)
{
    const auto it = m_resting.find(app);
    if (it == m_resting.end())
        return;
    it->ran = true;
    if (!it->silent || it->probing)
        return;
    if (m_probe)
        check(app, *it);
    else
        it->until = m_scheduler.now(); // the next call is the check
}

void AtspiCallBudget::beginUserRead()
{
    m_userRead = true;
    m_timedOutInUserRead.clear();
}

void AtspiCallBudget::endUserRead()
{
    m_userRead = false;
    m_timedOutInUserRead.clear();
}

bool AtspiCallBudget::isResting(const QString& app) const
{
    const auto it = m_resting.constFind(app);
    return it != m_resting.constEnd() && it->silent;
}

bool AtspiCallBudget::isBusy(const QString& app) const
{
    const auto it = m_resting.constFind(app);
    return it != m_resting.constEnd() && it->silent && it->busy;
}

std::optional<Duration> AtspiCallBudget::ended(const QString& app, Micros took, bool failed)
{
    charge(took);
    // With a time-out of 200 ms, a failure after 180 ms or more counts as a time-out. A quicker
    // failure counts as an answer, and a time-out of zero turns the test off.
    const bool timeout = failed && m_timeout.count() > 0 && took >= m_timeout * 9 / 10;
    const auto it = m_resting.find(app);
    if (!timeout) {
        if (it != m_resting.end()) {
            it->silent = false;
            it->ran = true;
        }
        return std::nullopt;
    }
    ++m_timeouts;
    if (m_userRead)
        m_timedOutInUserRead.insert(app);
    // A new entry starts with ran set, so an application's first time-out is taken for a busy
    // moment.
    return timedOut(app, it != m_resting.end() ? *it : m_resting[app]);
}

void AtspiCallBudget::probed(const QString& app, bool answered)
{
    const auto it = m_resting.find(app);
    if (it == m_resting.end() || !it->probing)
        return;
    it->probing = false;
    if (answered)
        it->silent = false;
    else
        it->until = m_scheduler.now() + kFirstPause;
}

Duration AtspiCallBudget::timedOut(const QString& app, Rest& rest)
{
    const Duration now = m_scheduler.now();
    rest.busy = std::exchange(rest.ran, false);
    const bool again = !rest.busy && rest.lastTimeout && now - *rest.lastTimeout < kForgetAfter;
    // Time-outs less than a minute apart, with no sign of life between them, give pauses of 1, 2,
    // 4, 8, 16 and then 30 seconds, as 32 is capped.
    rest.pause = again ? std::min(rest.pause * 2, kLongestPause) : kFirstPause;
    rest.lastTimeout = now;
    rest.until = now + rest.pause;
    rest.silent = true;
    // A busy application is asked again as soon as it answers.
    if (rest.busy && m_probe && !rest.probing)
        check(app, rest);
    return rest.pause;
}

// The turn's spending is cleared on the next turn of the event loop.
void AtspiCallBudget::charge(Micros took)
{
    m_spent += took;
    if (m_turnEndPosted)
        return;
    m_turnEndPosted = true;
    m_scheduler.post([this] {
        m_turnEndPosted = false;
        m_spent = Micros(0);
    });
}

} // namespace brevanto
