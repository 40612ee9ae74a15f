/*
 * Shows the outcomes of an update check as message boxes that don't block the caller. Each method
 * takes a fresh box from makeBox(), fills in its texts, shows it and leaves it to delete itself on
 * close. No pointer to a box is kept, so several can be open at once.
 */
#include "dialogs/updatemessageboxes.h"

#include "updater/texts.h"

#include <QMessageBox>
#include <QPushButton>

namespace brevanto {

namespace {
QMessageBox* makeBox(QMessageBox::Icon icon, const QString& title, const QString& text)
{
    auto* box = new QMessageBox(icon, title, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    return box;
}
} // namespace

void UpdateMessageBoxes::updateAvailable(const UpdateInfo& info, const QString& currentVersion, bool gentle)
{
    auto* box = makeBox(
        QMessageBox::Information, UpdaterTexts::updateAvailableTitle, UpdaterTexts::updateAvailable(info.version));
    QString details = UpdaterTexts::updateCurrentVersion(currentVersion);
    if (!info.notes.isEmpty())
        details += QStringLiteral("\n\n") + info.notes;
    box->setInformativeText(details);
    box->setTextFormat(Qt::PlainText);
    if (info.page.isValid()) {
        auto* open = box->addButton(UpdaterTexts::updateOpenPage, QMessageBox::AcceptRole);
        // The handler runs after this method has returned, when the referenced info may be gone,
        // so it captures its own copy of the URL.
        const QUrl page = info.page;
        QObject::connect(open, &QPushButton::clicked, open, [this, page] { m_urlOpener.openUrl(page); });
        box->setDefaultButton(open);
    }
    box->addButton(UpdaterTexts::updateLater, QMessageBox::RejectRole);
    // The attribute takes effect when the window is shown, so it must be set before show(). The
    // raise and activation below are skipped for a gentle reminder because they would ask for the
    // focus after all.
    if (gentle)
        box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->show();
    if (!gentle) {
        box->raise();
        box->activateWindow();
    }
}

void UpdateMessageBoxes::upToDate(const QString& currentVersion)
{
    auto* box = makeBox(QMessageBox::Information, UpdaterTexts::upToDateTitle,
        UpdaterTexts::upToDate(currentVersion.isEmpty() ? QStringLiteral("?") : currentVersion));
    box->show();
    box->raise();
    box->activateWindow();
}

void UpdateMessageBoxes::checkFailed(const QString& reason)
{
    auto* box = makeBox(QMessageBox::Warning, UpdaterTexts::updateErrorTitle, UpdaterTexts::updateErrorText);
    box->setInformativeText(reason);
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace brevanto
