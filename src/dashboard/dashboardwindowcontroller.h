#pragma once

#include "core/defaults.h"
#include "dashboard/dashboardservices.h"
#include "state/dashboardsection.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QListWidget;
class QToolButton;

namespace brevanto {

namespace ui {
class Tween;
}

// Builds one dashboard page over its dependencies; the window, the tests and the snapshot renderer use it.
QWidget* makeDashboardPage(DashboardSection section, DashboardServices& services, QWidget* parent = nullptr);

// The dashboard window's controller: the window is made at the first show and kept, hidden, when closed.
// Which page it shows is the app state's dashboard section, which the sidebar follows and writes.
class DashboardWindowController final : public QObject {
    Q_OBJECT
public:
    struct Services {
        Defaults& defaults;
        // Shows a page: writes the app state's dashboard section.
        std::function<void(DashboardSection)> setSection;
        // The page the app state shows now.
        std::function<DashboardSection()> section;
        std::function<bool()> reduceMotion;
        // What the pages need; without it the window shows its sidebar over empty pages.
        DashboardServices* pages = nullptr;
        // Whether a compositor draws window opacity; the fade needs one. Unset counts as yes.
        std::function<bool()> compositing;
        // The clock of the fade; without it the pages' scheduler, else Qt's animation clock.
        Scheduler* scheduler = nullptr;
    };
    // The defaults key of the window's frame ("x y width height").
    static inline const QString frameKey = QStringLiteral("BrevantoDashboard");
    static constexpr QSize firstSize { 960, 640 };
    static constexpr QSize minimumSize { 880, 600 };

    explicit DashboardWindowController(Services services, QObject* parent = nullptr);
    ~DashboardWindowController() override;

    void show(std::optional<DashboardSection> section = std::nullopt);
    [[nodiscard]] QWidget* currentWindow() const { return m_window; }
    // Fades the window out over 0.3 s (when it is visible, motion is welcome and a compositor draws it),
    // then calls then() and closes it; otherwise closes it and calls then(). then() runs exactly once.
    void fadeOutAndClose(std::function<void()> then);
    // Follows the app state's page.
    void sectionChanged(DashboardSection section);

    // What the window shows, for tests and the snapshot renderer.
    [[nodiscard]] QWidget* currentPage() const { return m_page; }
    // The sidebar badge of a page: "" for none, a number, "<n> off", or "!" for the warning symbol.
    [[nodiscard]] QString badge(DashboardSection section) const;
    [[nodiscard]] QString themeToggleTip() const;

private:
    friend class DashboardWindow;
    void build();
    QListWidget* buildSidebar(QWidget* window);
    QWidget* buildPageColumn(QWidget* window);
    QHBoxLayout* buildToolbar(QWidget* column);
    void followSelection();
    void placeWindow(QWidget* window);
    void showPage(DashboardSection section);
    void refreshBadges();
    void refreshToolbar();
    void saveFrame();

    Services m_services;
    QPointer<QWidget> m_window;
    QListWidget* m_list = nullptr;
    QWidget* m_pageHolder = nullptr;
    QPointer<QWidget> m_page;
    std::optional<DashboardSection> m_pageSection;
    QToolButton* m_themeButton = nullptr;
    std::unique_ptr<ui::Tween> m_fade;
    bool m_fading = false;
    std::vector<std::function<void()>> m_fadeCallbacks;
};

} // namespace brevanto
