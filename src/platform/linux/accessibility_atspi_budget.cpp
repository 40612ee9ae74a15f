#include "platform/linux/accessibility_atspi_budget.h"

#include <algorithm>

namespace brevanto {

bool AtspiCallBudget::refuse()
{
    ++m_refusals;
    return false;
}

bool AtspiCallBudget::mayStart()
{
    return m_spent < kTurnBudget || refuse();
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
    // Set first: a check may come back at once.
    it->probing = true;
    m_probe(app);
    return refuse();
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

std::optional<Duration> AtspiCallBudget::ended(const QString& app, Micros took, bool failed)
{
    charge(took);
    const bool timeout = failed && m_timeout.count() > 0 && took >= m_timeout * 9 / 10;
    const auto it = m_resting.find(app);
    if (!timeout) {
        if (it != m_resting.end())
            it->silent = false;
        return std::nullopt;
    }
    ++m_timeouts;
    if (m_userRead)
        m_timedOutInUserRead.insert(app);
    return timedOut(it != m_resting.end() ? *it : m_resting[app]);
}

std::optional<Duration> AtspiCallBudget::probed(const QString& app, bool answered)
{
    const auto it = m_resting.find(app);
    if (it == m_resting.end() || !it->probing)
        return std::nullopt;
    it->probing = false;
    if (!answered)
        return timedOut(*it);
    it->silent = false;
    return std::nullopt;
}

Duration AtspiCallBudget::timedOut(Rest& rest)
{
    const Duration now = m_scheduler.now();
    const bool again = rest.lastTimeout && now - *rest.lastTimeout < kForgetAfter;
    rest.pause = again ? std::min(rest.pause * 2, kLongestPause) : kFirstPause;
    rest.lastTimeout = now;
    rest.until = now + rest.pause;
    rest.silent = true;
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
