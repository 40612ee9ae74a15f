#include "pipeline/typing/typingservices.h"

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
        if (expired || (!s.hotKeyActive() && s.ax.hasFocusBack(s.settings.ignoredBundleIDs())))
            break;
    }
    then();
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

} // namespace brevanto
