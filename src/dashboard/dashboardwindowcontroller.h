#pragma once

#include "app/activationpolicy.h"
#include "app/dashboardsection.h"
#include "core/defaults.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QListWidget;

namespace brevanto {

// The dashboard window's controller: the window is made at the first show and kept when closed.
class DashboardWindowController final : public QObject {
    Q_OBJECT
public:
    struct Services {
        Defaults& defaults;
        ActivationPolicy& policy;
        // Shows a page: writes the app state's dashboard section.
        std::function<void(DashboardSection)> setSection;
        // The page the app state shows now.
        std::function<DashboardSection()> section;
        std::function<bool()> reduceMotion;
    };
    static inline const QString frameKey = QStringLiteral("window.frame.dashboard");

    explicit DashboardWindowController(Services services, QObject* parent = nullptr);
    ~DashboardWindowController() override;

    void show(std::optional<DashboardSection> section = std::nullopt);
    [[nodiscard]] QWidget* currentWindow() const { return m_window; }
    void fadeOutAndClose(std::function<void()> then);
    // Follows the app state's page.
    void sectionChanged(DashboardSection section);

private:
    void build();

    Services m_services;
    QPointer<QWidget> m_window;
    QListWidget* m_list = nullptr;
};

} // namespace brevanto
