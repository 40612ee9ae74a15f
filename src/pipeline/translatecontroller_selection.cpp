// The selection bar, the problem cards, the More menu and the sign-in nudge. Only the reasons of the
// problem events exist so far; the cards themselves show nothing yet.
#include "pipeline/translatecontroller.h"

#include "core/log.h"

namespace brevanto {

QString TranslateController::reason(const TranslationOutcome& outcome)
{
    switch (outcome.kind) {
    case TranslationOutcome::Kind::NeedsDownload:
        return QStringLiteral("needs download");
    case TranslationOutcome::Kind::Unsupported:
        return QStringLiteral("unsupported pair");
    case TranslationOutcome::Kind::Failed:
        return QStringLiteral("failed");
    case TranslationOutcome::Kind::Translated:
    case TranslationOutcome::Kind::SameLanguage:
        break;
    }
    return QStringLiteral("none");
}

void TranslateController::showSelectionBar(const Selection&)
{
    Log::info(QStringLiteral("selection bar: not available in this build"), true);
}

QList<OverlayMenuItem> TranslateController::moreItems(const QString&, const QRectF&)
{
    return {};
}

void TranslateController::showProblem(const TranslationOutcome&, const QRectF&, std::function<void()>)
{
    m_s.overlay.hide();
}

void TranslateController::showSignInNudge(const QRectF&, bool)
{
    Log::info(QStringLiteral("sign-in nudge: not available in this build"), true);
}

} // namespace brevanto
