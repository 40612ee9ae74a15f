/*
 * Asks for consent to switch accessibility on, or says why this session can't have it.
 * promptForTrust() queries the trust service first: an obstacle goes to explainObstacle(),
 * otherwise it builds a consent box whose accept button calls the service. Both paths keep their
 * box in m_box, which decides whether an open window is reused or a new one is made.
 */
#include "dialogs/trustconsentdialog.h"

#include "core/log.h"
#include "dialogs/trusttexts.h"

#include <QMessageBox>
#include <QPushButton>

namespace brevanto {

TrustConsentDialog::TrustConsentDialog(AccessibilityTrust& trust) : m_trust(trust)
{ }

TrustConsentDialog::~TrustConsentDialog()
{
    // The box has no parent to free it, so one still open is deleted here, and its click handler,
    // which holds `this`, goes with it. Once a box is destroyed the QPointer reads null and this
    // does nothing.
    delete m_box.data();
}

void TrustConsentDialog::promptForTrust()
{
    if (const auto obstacle = m_trust.obstacle(); obstacle != AccessibilityTrust::Obstacle::None) {
        explainObstacle(obstacle);
        return;
    }
    if (m_box) {
        m_box->raise();
        m_box->activateWindow();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, TrustTexts::trustTitle, TrustTexts::trustText);
    box->setInformativeText(TrustTexts::trustQuestion);
    auto* accept = box->addButton(TrustTexts::trustAccept, QMessageBox::AcceptRole);
    box->addButton(TrustTexts::trustDecline, QMessageBox::RejectRole);
    box->setDefaultButton(accept);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [this, accept](QAbstractButton* clicked) {
        if (clicked == accept && !m_trust.enableAccessibility())
            Log::info(TrustTexts::accessibilityEnableFailed);
    });
    m_box = box;
    box->show();
    box->raise();
    box->activateWindow();
}

QMessageBox* TrustConsentDialog::window() const
{
    return m_box;
}

void TrustConsentDialog::explainObstacle(AccessibilityTrust::Obstacle obstacle)
{
    const bool x11 = obstacle == AccessibilityTrust::Obstacle::NotX11;
    const QString& text = x11 ? TrustTexts::needsX11 : TrustTexts::needsAccessibilityBus;
    if (m_box) {
        // The text tells one message from another: a different text means another obstacle or the
        // consent box, which gives way to the new message.
        if (m_box->text() != text)
            m_box->close();
        else {
            m_box->raise();
            return;
        }
    }
    Log::info(TrustTexts::cannotWorkLog(text));
    auto* box = new QMessageBox(QMessageBox::Information, TrustTexts::cannotWorkTitle, text);
    box->setInformativeText(x11 ? TrustTexts::needsX11Detail : TrustTexts::needsAccessibilityBusDetail);
    box->setStandardButtons(QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    m_box = box;
    box->show();
    box->raise();
}

} // namespace brevanto
