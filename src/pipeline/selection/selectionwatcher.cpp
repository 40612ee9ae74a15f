#include "pipeline/selection/selectionwatcher.h"

#include "core/log.h"
#include "core/text.h"
#include "platform/accessibility.h"
#include "platform/workspace.h"
#include "settings/settings.h"

#include <QCoreApplication>

#include <QLineF>

namespace brevanto {

namespace {

// Every text this watcher writes, in one place.
namespace Texts {
QString copied(qsizetype characters, const QString& bundleID)
{
    return QStringLiteral("selection (copied): %1 characters in %2").arg(characters).arg(bundleID);
}
const QString noMonitor = QStringLiteral("selection watcher: no global event monitor; selection gestures are not seen");
QString noCopy(const QString& bundleID)
{
    return QStringLiteral("selection watcher: no copy after the gesture in %1").arg(bundleID);
}
} // namespace Texts

constexpr std::array selectingKeys { Qt::Key_Left, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Home, Qt::Key_End,
    Qt::Key_PageUp, Qt::Key_PageDown };

} // namespace

CopySelection::CopySelection(Services services, QObject* parent) : QObject(parent), m_services(std::move(services))
{ }

CopySelection::~CopySelection()
{
    m_probe.cancel();
}

void CopySelection::start()
{
    if (m_started)
        return;
    m_started = true;
    // The connection's context object is this watcher: once it is gone, nothing is delivered to it.
    connect(&m_services.monitor, &EventMonitor::event, this, &CopySelection::handle);
    if (!m_services.monitor.start())
        Log::info(Texts::noMonitor);
}

std::optional<Selection> CopySelection::current()
{
    if (!m_selection)
        return std::nullopt;
    const auto front = m_services.workspace.frontmostApplication();
    if (front && front->pid == m_selection->pid)
        return m_selection;
    clear();
    return std::nullopt;
}

void CopySelection::clear()
{
    m_probe.cancel();
    m_probe.reset();
    m_selection.reset();
}

bool CopySelection::userSelectedRecently(Duration within) const
{
    return m_lastGestureAt && m_services.scheduler.now() - *m_lastGestureAt < within;
}

void CopySelection::handle(const MonitorEvent& event)
{
    switch (event.type) {
    case MonitorEvent::Type::LeftMouseDown:
        clear();
        m_mouseSelectionAnchor.reset();
        m_dragged = false;
        m_downPoint = event.location;
        m_ownerCountAtPress = m_services.primary.ownerChangeCount();
        return;
    case MonitorEvent::Type::LeftMouseDragged:
        if (QLineF(m_downPoint, event.location).length() > dragThreshold)
            m_dragged = true;
        return;
    case MonitorEvent::Type::LeftMouseUp: {
        const bool gesture = m_dragged || event.clickCount >= 2 || event.modifiers.testFlag(Qt::ShiftModifier);
        if (!gesture)
            return;
        m_lastGestureAt = m_services.scheduler.now();
        m_mouseSelectionAnchor = rectAround(event.location);
        schedule(mouseProbeDelay, m_mouseSelectionAnchor);
        return;
    }
    case MonitorEvent::Type::KeyDown: {
        const auto mods = event.modifiers;
        // Our global hot keys: they act on the selection, so they must not forget it.
        if (mods.testFlag(Qt::ControlModifier) && mods.testFlag(Qt::AltModifier))
            return;
        clear();
        m_ownerCountAtPress = m_services.primary.ownerChangeCount();
        const bool selectAll
            = mods.testFlag(Qt::ControlModifier) && !mods.testFlag(Qt::ShiftModifier) && event.key == Qt::Key_A;
        const bool extends = mods.testFlag(Qt::ShiftModifier)
            && std::find(selectingKeys.begin(), selectingKeys.end(), event.key) != selectingKeys.end();
        if (!selectAll && !extends)
            return;
        m_lastGestureAt = m_services.scheduler.now();
        m_mouseSelectionAnchor.reset();
        schedule(keyProbeDelay, std::nullopt);
        return;
    }
    }
}

void CopySelection::schedule(Duration delay, std::optional<QRect> anchor)
{
    m_probe.cancel();
    m_probe = brevanto::start(m_services.scheduler, copySelection(delay, anchor, m_ownerCountAtPress));
}

bool CopySelection::mayProbe() const
{
    return m_services.settings.enabled() && m_services.settings.selectionActions() && m_services.isTrusted
        && m_services.isTrusted() && m_services.isAccountActive && m_services.isAccountActive();
}

Task CopySelection::copySelection(Duration delay, std::optional<QRect> anchor, std::uint64_t ownerCountAtGesture)
{
    // The watcher cancels this task when it goes (and when a newer gesture starts another), so a wait never
    // returns to a watcher that is gone.
    co_await sleepFor(delay);
    if (!mayProbe())
        co_return;
    if (m_services.workspace.pressedMouseButtons() != Qt::NoButton)
        co_return;
    const auto target
        = m_services.opaqueTarget ? m_services.opaqueTarget(m_services.settings.ignoredBundleIDs()) : std::nullopt;
    if (!target)
        co_return;

    // The application answers a selection gesture by taking the PRIMARY selection; an owner set after the
    // gesture began is the copy. Some take a moment, so wait a little for it.
    PrimarySelection& primary = m_services.primary;
    for (int i = 0; i < copyWaitSteps && primary.ownerChangeCount() == ownerCountAtGesture; ++i) {
        co_await sleepFor(copyWaitStep);
    }
    // An application that owns the selection already may select anew without taking it again (Tk's text
    // keeps it from its first selection on): its selection is the copy too. Another's is stale.
    if (primary.ownerChangeCount() == ownerCountAtGesture && primary.ownerPid() != target->pid) {
        Log::info(Texts::noCopy(target->bundleID), true);
        co_return;
    }

    auto read = awaitCallback<std::optional<QString>>(
        [&primary](std::function<void(std::optional<QString>)> done) { primary.readText(std::move(done)); });
    const std::optional<QString> text = co_await read;
    if (!text || Text::trimmed(*text).isEmpty())
        co_return;
    const auto front = m_services.workspace.frontmostApplication();
    if (!front || front->pid != target->pid)
        co_return;

    std::optional<QRect> hint = anchor;
    if (!hint && target->frame) {
        const QRect& frame = *target->frame;
        const QPoint mouse = m_services.workspace.pointerLocation();
        if (frame.contains(mouse)) {
            hint = rectAround(mouse);
        } else {
            // Just above the middle of the element (y grows downward here).
            const QPointF mid = QRectF(frame).center();
            hint = QRect(qRound(mid.x()) - 20, qRound(mid.y()) - 20, 40, 20);
        }
    }

    Log::info(Texts::copied(Text::graphemeCount(*text), target->bundleID));

    Selection selection;
    selection.element = target->element;
    selection.pid = target->pid;
    selection.bundleID = target->bundleID;
    selection.text = *text;
    selection.range = std::nullopt;
    // It is pasted over, by the application's paste key; where no key pastes (Xt), only copied.
    selection.isEditable
        = target->element || m_services.workspace.selectionPaste(target->pid) != SelectionPaste::MiddleButtonOnly;
    selection.anchorHint = hint;
    selection.viaCopy = true;
    m_selection = std::move(selection);
}

CopySelection::OpaqueTargetFn probeTarget(
    AX& ax, AccessibilityBackend& backend, Workspace& workspace, std::function<bool(const QString&)> isAppEnabled)
{
    return [&ax, &backend, &workspace, isAppEnabled = std::move(isAppEnabled)](
               const QSet<QString>& ignoring) -> std::optional<AX::OpaqueTarget> {
        if (auto target = ax.opaqueTarget(ignoring))
            return target;
        const auto app = workspace.frontmostApplication();
        if (!app || app->pid == QCoreApplication::applicationPid())
            return std::nullopt;
        const QString id = app->bundleID.isEmpty() ? QStringLiteral("?") : app->bundleID;
        if (ignoring.contains(id) || (isAppEnabled && !isAppEnabled(id)))
            return std::nullopt;
        // An application whose focused element accessibility can reach was judged by AX already.
        if (backend.focusedElement(app->pid))
            return std::nullopt;
        return AX::OpaqueTarget { AXElement(), app->pid, id, std::nullopt };
    };
}

} // namespace brevanto
