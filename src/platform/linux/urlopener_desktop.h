#pragma once

#include "platform/urlopener.h"

namespace brevanto {

// QDesktopServices (xdg-open).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl& url) override;
};

} // namespace brevanto
