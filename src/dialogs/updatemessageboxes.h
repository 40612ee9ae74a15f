#pragma once

#include "platform/urlopener.h"
#include "updater/appupdater.h"

#include <QString>

namespace brevanto {

// The real notifier: small non-modal message boxes; a gentle reminder is shown without activation.
class UpdateMessageBoxes final : public UpdateNotifier {
public:
    // The release page opens in the browser through the one URL opener.
    explicit UpdateMessageBoxes(UrlOpener& urlOpener) : m_urlOpener(urlOpener) { }

    void updateAvailable(const UpdateInfo& info, const QString& currentVersion, bool gentle) override;
    void upToDate(const QString& currentVersion) override;
    void checkFailed(const QString& reason) override;

private:
    UrlOpener& m_urlOpener;
};

} // namespace brevanto
