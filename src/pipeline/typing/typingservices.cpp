/*
 * Holds back work started by a hot key until the focus has returned, and repeats a key's reads of
 * the focused line. Both starters first try without a task and then return an empty handle;
 * otherwise the handle stands for a coroutine that polls on the scheduler. userReadFailure tells
 * an attempt whether to ask for another read.
 */
#include "pipeline/typing/typingservices.h"

#include "pipeline/typing/typingtexts.h"
#include "settings/settings.h"

namespace brevanto {

namespace {
constexpr Duration kFocusSettleLimit { 1500 };
constexpr Duration kFocusSettlePoll { 20 };

Task waitForFocus(TypingServices& s, std::function<void()> then)
{
    const Duration deadline = s.scheduler.now() + kFocusSettleLimit;
    for (;;) {
        SleepFor poll = sleepFor(kFocusSettlePoll);
        co_await poll;
        // The wait ends as soon as the focus is back, whether or not the field can be read.
        const bool expired = s.scheduler.now() >= deadline;
        // hotKeyActive is called unchecked: whenFocusSettles starts this task only when it is set.
        if (expired || (!s.hotKeyActive() && s.ax.hasFocusBack(s.settings.ignoredBundleIDs())))
            break;
    }
    then();
}

Task attemptAgain(std::function<bool(int)> attempt)
{
    // Read 1 was made by attemptUserRead. The loop has no limit, so attempt must end it by
    // returning true.
    for (int read = 2;; ++read) {
        SleepFor pause = sleepFor(AX::userReadRetryDelay);
        co_await pause;
        if (attempt(read))
            co_return;
    }
}
} // namespace

TaskHandle whenFocusSettles(TypingServices& services, std::function<void()> then)
{
    if (!services.hotKeyActive || !services.hotKeyActive()) {
        then();
        return {};
    }
    return brevanto::start(services.scheduler, waitForFocus(services, std::move(then)));
}

TaskHandle attemptUserRead(Scheduler& scheduler, std::function<bool(int read)> attempt)
{
    if (attempt(1))
        return {};
    return brevanto::start(scheduler, attemptAgain(std::move(attempt)));
}

std::optional<QString> userReadFailure(const AX& ax, int read)
{
    // With 3 retries, reads 1 to 3 may return nullopt and read 4 gives a reason.
    if (read <= AX::userReadRetries && (ax.lastReadUnavailable() || ax.lastFocusHeldNoText()))
        return std::nullopt;
    if (!ax.lastReadUnavailable())
        return TypingTexts::unreadableReason(ax.lastProblem());
    return TypingTexts::unansweredReason(ax.lastProblem(), read);
}

} // namespace brevanto
