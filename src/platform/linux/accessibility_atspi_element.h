#pragma once
// The handle of an object of another application, and what every part of the backend asks of one: whether it
// may be asked at all, its states and its text interface.

#include "platform/linux/atspi.h"

#include "platform/accessibility.h"
#include "platform/linux/accessibility_atspi_calls.h"

namespace brevanto {

class AtspiElement final : public AccessibleObject {
public:
    explicit AtspiElement(AtspiAccessible* accessible);
    ~AtspiElement() override;
    AtspiElement(const AtspiElement&) = delete;
    AtspiElement& operator=(const AtspiElement&) = delete;

    [[nodiscard]] QString identity() const override { return m_identity; }
    [[nodiscard]] AtspiAccessible* accessible() const { return m_accessible; }

private:
    AtspiAccessible* m_accessible;
    QString m_identity;
};

namespace Atspi {

// The element's object, when it is one of ours and belongs to another process; else null.
AtspiAccessible* usable(AtspiCalls& calls, const AXElement& element);

// The desktop's application of the process (a reference of its own), or null.
AtspiAccessible* desktopApplication(AtspiCalls& calls, qint64 pid);

// The object's states as it says them now; null when it did not answer.
Owned<AtspiStateSet> statesOf(AtspiCalls& calls, AtspiAccessible* accessible);

bool hasState(AtspiCalls& calls, AtspiAccessible* accessible, AtspiStateType state);

// Neither on the screen nor meant to be: nothing under it holds the focus. Some toolkits say "showing" of
// their windows alone and only "visible" of what is inside them.
bool isHidden(AtspiCalls& calls, AtspiAccessible* accessible);

Owned<AtspiText> textOf(AtspiCalls& calls, AtspiAccessible* accessible);

} // namespace Atspi

} // namespace brevanto
