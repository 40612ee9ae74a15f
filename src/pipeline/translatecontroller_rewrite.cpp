// The rewrite flow: its three doors end here. Nothing is rewritten yet.
#include "pipeline/translatecontroller.h"

#include "core/log.h"

namespace brevanto {

void TranslateController::startRewrite(const RewriteJob& job, std::optional<RewriteTone>, bool)
{
    m_rewriteJob = job;
    Log::info(QStringLiteral("rewrite: not available in this build"), true);
}

void TranslateController::rewriteFocused()
{
    Log::info(QStringLiteral("rewrite: not available in this build"), true);
    beep();
}

} // namespace brevanto
