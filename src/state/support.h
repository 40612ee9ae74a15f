#pragma once

#include "core/usageevents.h"
#include "state/menumodel.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace brevanto {

// The support operations behind the Help menus: mail, the web pages, copying the address.
class Support final {
public:
    static inline const QString email = QStringLiteral("support@brevanto.app");
    static QUrl contactPage();
    static QUrl securityPage();

    struct Services {
        UsageRecorder& usage;
        std::function<bool(const QUrl&)> openUrl;
        std::function<void(const QString&)> copyText;
        QString appVersion;
        QString systemVersion; // "" lets the running system's version be read
    };

    explicit Support(Services services);

    [[nodiscard]] QUrl mailURL() const;
    [[nodiscard]] QString appVersion() const { return m_services.appVersion; }
    // The running system's name and version (os-release PRETTY_NAME) unless one was given.
    [[nodiscard]] QString systemVersion() const;
    void openMail();
    void copyEmail();
    void open(const QUrl& url);

    // The Help submenu's items; with openHelpPage it starts with "Brevanto Help…" and a separator.
    [[nodiscard]] MenuModel menuItems(const std::optional<std::function<void()>>& openHelpPage);

private:
    Services m_services;
};

} // namespace brevanto
