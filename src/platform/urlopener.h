#pragma once

#include <QUrl>

namespace brevanto {

// Hands a URL (a web page, a file) to the user's default application.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual bool openUrl(const QUrl& url) = 0;
};

} // namespace brevanto
