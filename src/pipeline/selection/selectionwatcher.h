#pragma once

#include "core/scheduler.h"
#include "core/task.h"
#include "pipeline/accessibility/ax.h"
#include "pipeline/accessibility/textcontext.h"
#include "platform/eventmonitor.h"

#include <QObject>
#include <QRect>
#include <QSet>

#include <chrono>
#include <functional>
#include <optional>

namespace brevanto {

class AccessibilityBackend;
class Settings;
class Workspace;

// Watches for selection gestures in other applications (a mouse drag, a double or triple click, a
// Shift-click, Ctrl+A, Shift with an arrow, Home, End, Page Up or Page Down) and, a moment later, reads
// what was selected from the PRIMARY selection: no key is sent and the clipboard is never touched. The
// copy is the application taking PRIMARY after the gesture began, or, for one that owned it already and
// keeps it while it selects anew, the selection it owns. A
// selection read this way has no range and counts as editable (it is pasted over) unless its application
// pastes only with the middle button (Workspace::selectionPaste). It also remembers
// when the last gesture happened and where the mouse was, for the typing controller.
class CopySelection final : public QObject {
    Q_OBJECT
public:
    using OpaqueTargetFn = std::function<std::optional<AX::OpaqueTarget>(const QSet<QString>& ignoring)>;

    struct Services {
        Scheduler& scheduler;
        EventMonitor& monitor;
        PrimarySelection& primary;
        Workspace& workspace;
        const Settings& settings;
        // Accessibility is usable (AX::isTrusted).
        std::function<bool()> isTrusted;
        // The account may use the selection actions (Account::isActive).
        std::function<bool()> isAccountActive;
        // The frontmost application's focused element whose text accessibility cannot give
        // (AX::opaqueTarget); only those are probed.
        OpaqueTargetFn opaqueTarget;
    };

    static constexpr Duration mouseProbeDelay { 150 };
    static constexpr Duration keyProbeDelay { 400 };
    static constexpr Duration copyWaitStep { 40 };
    static constexpr int copyWaitSteps = 10;
    static constexpr double dragThreshold = 4.0;
    static constexpr std::chrono::milliseconds defaultRecentWindow { 2000 };

    explicit CopySelection(Services services, QObject* parent = nullptr);
    ~CopySelection() override;

    // Starts watching the global events; call once.
    void start();

    // The stored selection while its application is frontmost; when another application came to the
    // front, forgets it and gives nothing.
    [[nodiscard]] std::optional<Selection> current();
    // Cancels a pending probe and forgets the stored selection.
    void clear();
    // Less than `within` has passed since the last selection gesture.
    [[nodiscard]] bool userSelectedRecently(Duration within = defaultRecentWindow) const;
    // A 40 x 20 rectangle centred on the mouse at the last mouse selection gesture; none after a press
    // and after a key gesture.
    [[nodiscard]] const std::optional<QRect>& mouseSelectionAnchor() const { return m_mouseSelectionAnchor; }

    // The probe's state, for the controller's decisions and for tests.
    [[nodiscard]] bool isProbing() const { return m_probe.isRunning(); }
    [[nodiscard]] std::optional<Duration> lastGestureAt() const { return m_lastGestureAt; }

private:
    void handle(const MonitorEvent& event);
    void schedule(Duration delay, std::optional<QRect> anchor);
    Task copySelection(Duration delay, std::optional<QRect> anchor, std::uint64_t ownerCountAtGesture);
    [[nodiscard]] bool mayProbe() const;
    [[nodiscard]] static QRect rectAround(QPoint p) { return QRect(p.x() - 20, p.y() - 10, 40, 20); }

    Services m_services;
    std::optional<Selection> m_selection;
    bool m_started = false;
    TaskHandle m_probe;
    bool m_dragged = false;
    QPoint m_downPoint;
    std::optional<Duration> m_lastGestureAt;
    std::optional<QRect> m_mouseSelectionAnchor;
    // The PRIMARY owner count when the current gesture began: an owner set after it is the copy.
    std::uint64_t m_ownerCountAtPress = 0;
};

// The copy probe's target on this desktop: AX's opaque target, or, when the frontmost application offers
// no accessible focused element at all (a toolkit without accessibility), that application itself, with no
// element and no frame. Its PRIMARY selection can still be read: nothing is sent to it. Our own process,
// the ignored applications and those switched off (isAppEnabled, true when absent) are never targets.
[[nodiscard]] CopySelection::OpaqueTargetFn probeTarget(
    AX& ax, AccessibilityBackend& backend, Workspace& workspace, std::function<bool(const QString&)> isAppEnabled = {});

} // namespace brevanto
