#include "platform/linux/accessibility_atspi.h"

#include "platform/linux/atspi.h"

#include "core/log.h"
#include "core/scheduler.h"
#include "platform/linux/accessibility_atspi_budget.h"
#include "platform/linux/accessibility_atspi_calls.h"
#include "platform/linux/accessibility_atspi_element.h"
#include "platform/linux/accessibility_atspi_geometry.h"
#include "platform/linux/accessibility_atspi_probe.h"
#include "platform/linux/accessibility_atspi_text.h"
#include "platform/linux/retrybackoff.h"

#include <QElapsedTimer>
#include <QSet>

#include <dbus/dbus.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>

namespace brevanto {

using namespace Atspi;

namespace {

constexpr int kSearchBudget = 4000; // nodes visited when looking for the focus without Collection

// Roles of objects that only hold others: a focus on one of them says little about where the caret is.
bool isContainerRole(AtspiRole role)
{
    switch (role) {
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_ROOT_PANE:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
    case ATSPI_ROLE_DOCUMENT_FRAME:
    case ATSPI_ROLE_DOCUMENT_TEXT:
        return true;
    default:
        return false;
    }
}

// The Collection query for the one focused object of an application.
Owned<AtspiMatchRule> focusedRule()
{
    GArray* states = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(states, focused);
    AtspiStateSet* set = atspi_state_set_new(states);
    g_array_free(states, TRUE);
    AtspiMatchRule* rule = atspi_match_rule_new(set, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE,
        nullptr, ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE);
    g_object_unref(set);
    return Owned<AtspiMatchRule>(rule);
}

// The first object a Collection query matched (a reference of its own), releasing the array.
AtspiAccessible* takeFirstMatch(GArray* matches)
{
    AtspiAccessible* found = nullptr;
    if (matches->len > 0)
        found = static_cast<AtspiAccessible*>(g_object_ref(g_array_index(matches, AtspiAccessible*, 0)));
    for (guint i = 0; i < matches->len; ++i)
        g_object_unref(g_array_index(matches, AtspiAccessible*, i));
    g_array_free(matches, TRUE);
    return found;
}

void onFocusEvent(AtspiEvent* event, void* userData)
{
    if (event->detail1 == 1 && event->source)
        static_cast<AtspiAccessibility*>(userData)->noteFocus(event->source);
    g_boxed_free(atspi_event_get_type(), event);
}

void onTextEvent(AtspiEvent* event, void* userData)
{
    if (event->source)
        static_cast<AtspiAccessibility*>(userData)->noteTextEvent(
            event->source, qstrcmp(event->type, "object:text-caret-moved") == 0);
    g_boxed_free(atspi_event_get_type(), event);
}

// Whatever changes what the focused field shows: text inserted or deleted, the caret or the selection.
constexpr const char* kTextEvents[]
    = { "object:text-changed", "object:text-caret-moved", "object:text-selection-changed" };

} // namespace

struct AtspiAccessibility::Impl {
    AtspiCalls calls;
    // Starts on the accessibility bus made again after one that found no bus.
    RetryBackoff connecting { calls.scheduler, Duration(500), Duration(30000) };
    bool initialised = false;
    AccessibilityTrust* trust = nullptr; // the application's one trust answer; none: AT-SPI set up is enough
    AtspiEventListener* listener = nullptr;
    AtspiEventListener* textListener = nullptr;
    std::function<void(const AccessibilityEvent&)> handler;
    QHash<qint64, AXElement> focusByPid;
    // The last focused element per process that holds editable text.
    QHash<qint64, AXElement> textFocusByPid;
    // The element per process whose caret moved last.
    QHash<qint64, AXElement> caretByPid;
    int focusEvents = 0;
    // Applications whose Collection query failed (some toolkits never answer it): walked at once.
    QSet<QString> withoutCollection;
    // Containers whose walk found no focused text: not walked again until an application sends a focus
    // or text event (the typing loop asks many times a second).
    QSet<QString> walkedInVain;
    AtspiTextFields text { calls };
    AtspiGeometry geometry { calls };

    AtspiAccessible* usable(const AXElement& element) { return Atspi::usable(calls, element); }
    bool hasState(AtspiAccessible* accessible, AtspiStateType state)
    {
        return Atspi::hasState(calls, accessible, state);
    }
    bool isHidden(AtspiAccessible* accessible) { return Atspi::isHidden(calls, accessible); }
    Owned<AtspiText> textOf(AtspiAccessible* accessible) { return Atspi::textOf(calls, accessible); }

    bool isContainer(AtspiAccessible* accessible)
    {
        const std::optional<AtspiRole> role
            = calls.ask(accessible, [accessible](GError** e) { return atspi_accessible_get_role(accessible, e); });
        return role && isContainerRole(*role);
    }

    AtspiAccessible* applicationOf(qint64 pid)
    {
        const Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
        if (!desktop)
            return nullptr;
        AtspiAccessible* root = desktop.get();
        const std::optional<gint> count
            = calls.ask(root, [root](GError** e) { return atspi_accessible_get_child_count(root, e); });
        for (gint i = 0; count && i < *count; ++i) {
            AtspiAccessible* app
                = calls.ask(root, [root, i](GError** e) { return atspi_accessible_get_child_at_index(root, i, e); });
            if (!app)
                continue;
            const std::optional<qint64> appPid = calls.pidOf(app);
            if (appPid && *appPid == pid && pid != qint64(::getpid()))
                return app;
            g_object_unref(app);
        }
        return nullptr;
    }

    // The focused object by the application's Collection interface; nothing when it has none, or none
    // matched.
    AtspiAccessible* queryFocused(AtspiAccessible* app)
    {
        const QString bus = busOf(app);
        if (withoutCollection.contains(bus))
            return nullptr;
        const Owned<AtspiCollection> collection(
            calls.ask(app, [app](GError**) { return atspi_accessible_get_collection_iface(app); }));
        if (!collection)
            return nullptr;
        const Owned<AtspiMatchRule> rule = focusedRule();
        GArray* matches = calls.ask(app, [&](GError** e) {
            return atspi_collection_get_matches(
                collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, e);
        });
        if (!matches) {
            // An application that ran out the time-out may only be busy: it is asked again once it answers.
            if (!calls.budget.isResting(bus))
                withoutCollection.insert(bus);
            return nullptr;
        }
        return takeFirstMatch(matches);
    }

    // The number of children, and a child (a reference of its own), of an object.
    gint childCount(AtspiAccessible* node)
    {
        return calls.ask(node, [node](GError** e) { return atspi_accessible_get_child_count(node, e); }).value_or(0);
    }
    AtspiAccessible* childAt(AtspiAccessible* node, gint i)
    {
        return calls.ask(node, [node, i](GError** e) { return atspi_accessible_get_child_at_index(node, i, e); });
    }

    // Toolkits without Collection: the focused object from a walk of the showing part of the tree, bounded
    // in nodes and in time.
    AtspiAccessible* walkFocused(AtspiAccessible* app)
    {
        QElapsedTimer clock;
        clock.start();
        int nodes = kSearchBudget;
        std::function<AtspiAccessible*(AtspiAccessible*, bool)> walk
            = [&](AtspiAccessible* node, bool root) -> AtspiAccessible* {
            if (--nodes < 0 || (calls.timeout.count() > 0 && clock.elapsed() > 2 * calls.timeout.count()))
                return nullptr;
            if (!root) {
                if (hasState(node, ATSPI_STATE_FOCUSED))
                    return static_cast<AtspiAccessible*>(g_object_ref(node));
                if (isHidden(node))
                    return nullptr;
            }
            const gint count = childCount(node);
            for (gint i = 0; i < count && nodes > 0; ++i) {
                const Owned<AtspiAccessible> child(childAt(node, i));
                if (!child)
                    continue;
                if (AtspiAccessible* found = walk(child.get(), false))
                    return found;
            }
            return nullptr;
        };
        return walk(app, true);
    }

    AtspiAccessible* searchFocused(AtspiAccessible* app)
    {
        if (AtspiAccessible* found = queryFocused(app))
            return found;
        return walkFocused(app);
    }

    // The focused descendant that holds text (an office document's focused paragraph under its window's
    // panel), from a walk of the container's showing part bounded like the focus search; nothing when
    // there is none. Some applications never announce the focus of the paragraph they open with.
    AtspiAccessible* focusedTextWithin(AtspiAccessible* container)
    {
        int nodes = kSearchBudget;
        QElapsedTimer clock;
        clock.start();
        std::function<AtspiAccessible*(AtspiAccessible*)> walk = [&](AtspiAccessible* node) -> AtspiAccessible* {
            const gint count = childCount(node);
            for (gint i = 0; i < count && nodes > 0; ++i) {
                if (--nodes < 0 || (calls.timeout.count() > 0 && clock.elapsed() > 2 * calls.timeout.count()))
                    return nullptr;
                const Owned<AtspiAccessible> child(childAt(node, i));
                if (!child || !hasState(child.get(), ATSPI_STATE_SHOWING))
                    continue;
                if (hasState(child.get(), ATSPI_STATE_FOCUSED) && textOf(child.get()))
                    return static_cast<AtspiAccessible*>(g_object_ref(child.get()));
                if (AtspiAccessible* found = walk(child.get()))
                    return found;
            }
            return nullptr;
        };
        return walk(container);
    }

    // The element itself, or for a focused container without text the focused text inside it.
    AXElement caretHolder(const AXElement& element, AtspiAccessible* accessible)
    {
        if (walkedInVain.contains(element->identity()) || textOf(accessible) || !isContainer(accessible))
            return element;
        AtspiAccessible* inner = focusedTextWithin(accessible);
        if (!inner) {
            walkedInVain.insert(element->identity());
            return element;
        }
        AXElement out = std::make_shared<AtspiElement>(inner);
        g_object_unref(inner);
        return out;
    }

    std::optional<AXElement> cachedFocus(qint64 pid);
    std::optional<AXElement> caretFocus(qint64 pid);
    std::optional<AXElement> searchedFocus(qint64 pid);
};

AtspiAccessibility::AtspiAccessibility(AccessibilityTrust* trust) : m_impl(std::make_unique<Impl>())
{
    m_impl->trust = trust;
    connectToBus();
}

// A start that found no accessibility bus (a busy session that had not brought it up yet) is not the
// session's last word: it is tried again, waiting longer each time, until the bus answers.
void AtspiAccessibility::connectToBus()
{
    // 0 is a fresh start, 1 means someone in the process already did it, 2 that no bus answered.
    const int result = atspi_init();
    if (result != 0 && result != 1) {
        // The library takes a failed start for a done one: it is forgotten, or every later start would
        // answer 1 without a bus.
        atspi_exit();
        const Duration wait = m_impl->connecting.again([this] { connectToBus(); });
        Log::info(QStringLiteral("accessibility: the accessibility bus did not answer; trying again in %1 s")
                      .arg(double(wait.count()) / 1000.0));
        return;
    }
    if (m_impl->connecting.misses() > 0)
        Log::info(QStringLiteral("accessibility: the accessibility bus answered"));
    m_impl->connecting.answered();
    m_impl->initialised = true;
    m_impl->listener = atspi_event_listener_new(&onFocusEvent, this, nullptr);
    GError* error = nullptr;
    atspi_event_listener_register(m_impl->listener, "object:state-changed:focused", &error);
    g_clear_error(&error);
    listenForText();
}

void AtspiAccessibility::setEventHandler(std::function<void(const AccessibilityEvent&)> handler)
{
    m_impl->handler = std::move(handler);
    listenForText();
}

void AtspiAccessibility::listenForText()
{
    // Text events are asked for only while someone listens: every application then sends them.
    const bool listen = m_impl->handler && m_impl->initialised;
    if (listen == (m_impl->textListener != nullptr))
        return;
    GError* error = nullptr;
    if (listen) {
        m_impl->textListener = atspi_event_listener_new(&onTextEvent, this, nullptr);
        for (const char* type : kTextEvents) {
            atspi_event_listener_register(m_impl->textListener, type, &error);
            g_clear_error(&error);
        }
    } else {
        for (const char* type : kTextEvents) {
            atspi_event_listener_deregister(m_impl->textListener, type, &error);
            g_clear_error(&error);
        }
        g_object_unref(m_impl->textListener);
        m_impl->textListener = nullptr;
    }
}

AtspiAccessibility::~AtspiAccessibility()
{
    setEventHandler({});
    if (m_impl->listener) {
        GError* error = nullptr;
        atspi_event_listener_deregister(m_impl->listener, "object:state-changed:focused", &error);
        g_clear_error(&error);
        g_object_unref(m_impl->listener);
    }
}

void AtspiAccessibility::noteFocus(void* accessible)
{
    auto* object = static_cast<AtspiAccessible*>(accessible);
    m_impl->calls.budget.heardFrom(busOf(object));
    ++m_impl->focusEvents;
    m_impl->walkedInVain.clear();
    const std::optional<qint64> pid = m_impl->calls.pidOf(object);
    if (!pid || *pid == qint64(::getpid()))
        return;
    AXElement element = std::make_shared<AtspiElement>(object);
    m_impl->focusByPid.insert(*pid, element);
    if (m_impl->hasState(object, ATSPI_STATE_EDITABLE))
        m_impl->textFocusByPid.insert(*pid, element);
    if (m_impl->handler)
        m_impl->handler({ *pid, AccessibilityEvent::Kind::Focus });
}

void AtspiAccessibility::noteTextEvent(void* accessible, bool caretMoved)
{
    m_impl->calls.budget.heardFrom(busOf(static_cast<AtspiAccessible*>(accessible)));
    m_impl->walkedInVain.clear();
    if (!m_impl->handler)
        return;
    auto* object = static_cast<AtspiAccessible*>(accessible);
    const std::optional<qint64> pid = m_impl->calls.pidOf(object);
    if (!pid || *pid == qint64(::getpid()))
        return;
    if (caretMoved)
        m_impl->caretByPid.insert(*pid, std::make_shared<AtspiElement>(object));
    m_impl->handler({ *pid, AccessibilityEvent::Kind::Text });
}

int AtspiAccessibility::focusEventCount() const
{
    return m_impl->focusEvents;
}

quint64 AtspiAccessibility::refusedCalls() const
{
    return m_impl->calls.budget.refusals();
}

quint64 AtspiAccessibility::timedOutCalls() const
{
    return m_impl->calls.budget.timeouts();
}

bool AtspiAccessibility::beginRead()
{
    return m_impl->calls.beginRead(AtspiCallBudget::Read::Background);
}

void AtspiAccessibility::beginAwaitedRead()
{
    (void)m_impl->calls.beginRead(AtspiCallBudget::Read::Awaited);
}

void AtspiAccessibility::beginUserRead()
{
    if (m_impl->calls.openReads++ == 0)
        m_impl->calls.budget.beginUserRead();
}

void AtspiAccessibility::endRead()
{
    m_impl->calls.openReads = std::max(m_impl->calls.openReads - 1, 0);
    if (m_impl->calls.openReads == 0)
        m_impl->calls.budget.endUserRead();
}

bool AtspiAccessibility::isTrusted() const
{
    if (!m_impl->initialised)
        return false;
    return !m_impl->trust || m_impl->trust->isTrusted();
}

void AtspiAccessibility::enableAccessibility()
{
    if (m_impl->trust)
        m_impl->trust->enableAccessibility();
}

void AtspiAccessibility::setTimeout(std::chrono::milliseconds timeout)
{
    m_impl->calls.timeout = timeout;
    m_impl->calls.budget.setTimeout(timeout);
    atspi_set_timeout(gint(timeout.count()), gint(timeout.count()));
}

void AtspiAccessibility::prepareProcess(qint64)
{
    // There is no per-process switch to turn on over AT-SPI: the desktop-wide switch covers every
    // toolkit that honours it.
}

// The field whose caret moved last, while it says it is focused: some applications announce no focus when
// they start, yet move the caret of the field typed in.
std::optional<AXElement> AtspiAccessibility::Impl::caretFocus(qint64 pid)
{
    const auto it = caretByPid.constFind(pid);
    AtspiAccessible* moved = it != caretByPid.constEnd() ? usable(*it) : nullptr;
    if (!moved || !hasState(moved, ATSPI_STATE_FOCUSED))
        return std::nullopt;
    const AXElement field = *it;
    focusByPid.insert(pid, field);
    return field;
}

// The element the focus events last named, while it still says it is focused.
std::optional<AXElement> AtspiAccessibility::Impl::cachedFocus(qint64 pid)
{
    const auto it = focusByPid.constFind(pid);
    if (it == focusByPid.constEnd())
        return caretFocus(pid);
    AtspiAccessible* cached = usable(*it);
    // The focused state of an object without text is read afresh: an application that moves the focus
    // into a paragraph without saying so leaves the container's remembered state focused.
    if (cached && !textOf(cached))
        atspi_accessible_clear_cache(cached);
    if (!cached || !hasState(cached, ATSPI_STATE_FOCUSED))
        return caretFocus(pid);
    // Some applications report a later focus on an object elsewhere in the window (a list item) while the
    // editor keeps its caret: the editable text that still holds the focus wins.
    if (!hasState(cached, ATSPI_STATE_EDITABLE)) {
        if (auto text = textFocusByPid.constFind(pid); text != textFocusByPid.constEnd()) {
            AtspiAccessible* editor = usable(*text);
            if (editor && hasState(editor, ATSPI_STATE_FOCUSED) && !isHidden(editor))
                return *text;
        }
    }
    const AXElement focused = *it;
    AXElement holder = caretHolder(focused, cached);
    if (holder != focused)
        focusByPid.insert(pid, holder);
    return holder;
}

// The focused element from a search of the application's tree.
std::optional<AXElement> AtspiAccessibility::Impl::searchedFocus(qint64 pid)
{
    const Owned<AtspiAccessible> app(applicationOf(pid));
    if (!app || !calls.budget.mayCall(busOf(app.get())))
        return std::nullopt;
    AtspiAccessible* found = searchFocused(app.get());
    if (!found)
        return std::nullopt;
    AXElement element = std::make_shared<AtspiElement>(found);
    AXElement holder = caretHolder(element, found);
    g_object_unref(found);
    focusByPid.insert(pid, holder);
    return holder;
}

std::optional<AXElement> AtspiAccessibility::focusedElement(qint64 pid)
{
    if (pid == qint64(::getpid()) || !m_impl->initialised)
        return std::nullopt;
    if (std::optional<AXElement> cached = m_impl->cachedFocus(pid))
        return cached;
    return m_impl->searchedFocus(pid);
}

std::optional<QString> AtspiAccessibility::role(const AXElement& element)
{
    AtspiAccessible* a = m_impl->usable(element);
    if (!a)
        return std::nullopt;
    return takeString(m_impl->calls.ask(a, [a](GError** e) { return atspi_accessible_get_role_name(a, e); }));
}

std::optional<AXElement> AtspiAccessibility::parent(const AXElement& element)
{
    AtspiAccessible* a = m_impl->usable(element);
    if (!a)
        return std::nullopt;
    const Owned<AtspiAccessible> p(m_impl->calls.ask(a, [a](GError** e) { return atspi_accessible_get_parent(a, e); }));
    if (!p)
        return std::nullopt;
    return std::make_shared<AtspiElement>(p.get());
}

std::optional<qint64> AtspiAccessibility::processId(const AXElement& element)
{
    const auto* native = dynamic_cast<const AtspiElement*>(element.get());
    if (!native)
        return std::nullopt;
    return m_impl->calls.pidOf(native->accessible());
}

std::optional<QRect> AtspiAccessibility::frame(const AXElement& element)
{
    AtspiAccessible* a = m_impl->usable(element);
    return a ? m_impl->geometry.frameOf(a) : std::nullopt;
}

std::optional<QRect> AtspiAccessibility::windowFrame(const AXElement& element)
{
    AtspiAccessible* a = m_impl->usable(element);
    const AXElement window = a ? m_impl->geometry.windowOf(element, a) : AXElement();
    return window ? frame(window) : std::nullopt;
}

bool AtspiAccessibility::isSingleLine(const AXElement& element)
{
    AtspiAccessible* a = m_impl->usable(element);
    return a && m_impl->hasState(a, ATSPI_STATE_SINGLE_LINE);
}

std::optional<FieldProbe> AtspiAccessibility::probeField(const AXElement& element)
{
    AtspiAccessible* a = m_impl->usable(element);
    return a ? Atspi::probeField(m_impl->calls, a) : std::nullopt;
}

std::optional<TextState> AtspiAccessibility::textState(const AXElement& element)
{
    return m_impl->text.textState(element);
}

std::optional<QString> AtspiAccessibility::selectedText(const AXElement& element)
{
    return m_impl->text.selectedText(element);
}

std::optional<TextRange> AtspiAccessibility::selectedRange(const AXElement& element)
{
    const std::optional<TextState> state = textState(element);
    return state ? state->selectedRange : std::nullopt;
}

std::optional<QRect> AtspiAccessibility::boundsForRange(const AXElement& element, TextRange range)
{
    const std::optional<AtspiTextField> field = m_impl->text.readField(element);
    if (!field || !field->holds(range))
        return std::nullopt;
    return m_impl->geometry.extents(field->accessible, [&field, range](GError** e) {
        return atspi_text_get_range_extents(
            field->text.get(), field->toBus(range.location), field->toBus(range.end()), ATSPI_COORD_TYPE_SCREEN, e);
    });
}

QList<std::optional<QRect>> AtspiAccessibility::characterBounds(
    const AXElement& element, const QList<qsizetype>& offsets)
{
    QList<std::optional<QRect>> out(offsets.size());
    if (offsets.isEmpty())
        return out;
    // The text is read once, only to turn the offsets into the bus's.
    const std::optional<AtspiTextField> field = m_impl->text.readField(element);
    if (!field)
        return out;
    std::optional<QPoint> windowOrigin;
    for (qsizetype i = 0; i < offsets.size(); ++i) {
        if (offsets[i] < 0 || offsets[i] >= field->value.size())
            continue;
        out[i] = m_impl->geometry.characterExtents(
            element, field->accessible, field->text.get(), field->toBus(offsets[i]), windowOrigin);
    }
    return out;
}

bool AtspiAccessibility::isWritable(const AXElement& element)
{
    // Some browsers offer no editable-text interface on their inputs, only the editable state: such a
    // field is written through the clipboard.
    AtspiAccessible* a = m_impl->usable(element);
    return a && m_impl->hasState(a, ATSPI_STATE_EDITABLE) && m_impl->textOf(a);
}

bool AtspiAccessibility::setSelectedRange(const AXElement& element, TextRange range)
{
    return m_impl->text.setSelectedRange(element, range);
}

std::optional<AXElement> AtspiAccessibility::embeddedObject(const AXElement& element, qsizetype offset)
{
    const std::optional<AtspiTextField> field = m_impl->text.readField(element);
    if (!field || offset < 0 || offset >= field->value.size())
        return std::nullopt;
    AtspiAccessible* a = field->accessible;
    const Owned<AtspiHypertext> hypertext(
        m_impl->calls.ask(a, [a](GError**) { return atspi_accessible_get_hypertext_iface(a); }));
    if (!hypertext)
        return std::nullopt;
    AtspiHypertext* links = hypertext.get();
    const gint at = field->toBus(offset);
    const std::optional<gint> index
        = m_impl->calls.ask(a, [links, at](GError** e) { return atspi_hypertext_get_link_index(links, at, e); });
    if (!index || *index < 0)
        return std::nullopt;
    const Owned<AtspiHyperlink> link(
        m_impl->calls.ask(a, [links, index](GError** e) { return atspi_hypertext_get_link(links, *index, e); }));
    if (!link)
        return std::nullopt;
    AtspiHyperlink* l = link.get();
    const Owned<AtspiAccessible> object(
        m_impl->calls.ask(a, [l](GError** e) { return atspi_hyperlink_get_object(l, 0, e); }));
    if (!object || !m_impl->calls.isForeign(object.get()))
        return std::nullopt;
    return std::make_shared<AtspiElement>(object.get());
}

bool AtspiAccessibility::replaceText(const AXElement& element, TextRange range, const QString& replacement)
{
    return m_impl->text.replaceText(element, range, replacement);
}

} // namespace brevanto
