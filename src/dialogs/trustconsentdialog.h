#pragma once

#include "platform/accessibilitytrust.h"
#include "state/trustprompt.h"

#include <QPointer>

class QMessageBox;

namespace brevanto {

// The real prompt: a non-modal dialog; consent switches accessibility on through the trust service.
// One dialog at a time: asking again while it is open brings it to the front. Where trust can't be granted
// in this session (not X11, no accessibility bus), no consent is asked: one message says why instead.
class TrustConsentDialog final : public TrustPrompt {
public:
    explicit TrustConsentDialog(AccessibilityTrust& trust);
    ~TrustConsentDialog() override;
    void promptForTrust() override;
    // The window shown now (the consent dialog or the message), for tests.
    [[nodiscard]] QMessageBox* window() const;

private:
    void explainObstacle(AccessibilityTrust::Obstacle obstacle);

    AccessibilityTrust& m_trust;
    QPointer<QMessageBox> m_box;
};

} // namespace brevanto
