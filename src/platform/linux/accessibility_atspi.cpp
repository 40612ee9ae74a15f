/*
 * Answers questions about other applications' elements over AT-SPI and reports their focus and
 * text events. The listener callbacks hand events to noteFocus and noteTextEvent, which bring the
 * focus cache up to date before they call the handler. Queries that need the accessible itself get
 * it through usable() and pass it on, often to the helpers for focus, text and geometry; these
 * share one AtspiCalls, and with it the budget, the time-out and the count of open reads. Until
 * connectToBus has succeeded there are no listeners, isTrusted is false and focusedElement finds
 * nothing.
 */
#include "platform/linux/accessibility_atspi.h"

#include "platform/linux/atspi.h"

#include "core/log.h"
#include "core/scheduler.h"
#include "platform/linux/accessibility_atspi_budget.h"
#include "platform/linux/accessibility_atspi_calls.h"
#include "platform/linux/accessibility_atspi_element.h"
#include "platform/linux/accessibility_atspi_focus.h"
#include "platform/linux/accessibility_atspi_geometry.h"
#include "platform/linux/accessibility_atspi_ownobjects.h"
#include "platform/linux/accessibility_atspi_probe.h"
#include "platform/linux/accessibility_atspi_text.h"
#include "platform/linux/retrybackoff.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace brevanto {

using namespace Atspi;

namespace {

void onFocusEvent(AtspiEvent* event, void* userData)
{
    // detail1 is 1 for an element that gains the state and 0 for one that loses it, so only the
    // new focus is noted.
    if (event->detail1 == 1 && event->source)
        static_cast<AtspiAccessibility*>(userData)->noteFocus(event->source);
    // The callback owns the event it is given, so it is freed for skipped events too.
    g_boxed_free(atspi_event_get_type(), event);
}

void onTextEvent(AtspiEvent* event, void* userData)
{
    // One callback serves all the text event types; only a caret move is told apart, because it
    // also goes into the focus cache.
    if (event->source)
        static_cast<AtspiAccessibility*>(userData)->noteTextEvent(
            event->source, qstrcmp(event->type, "object:text-caret-moved") == 0);
    g_boxed_free(atspi_event_get_type(), event);
}

// Whatever changes what the focused field shows: text inserted or deleted, the caret or the selection.
constexpr const char* kTextEvents[]
    = { "object:text-changed", "object:text-caret-moved", "object:text-selection-changed" };

} // namespace

// The order of the members matters: calls is built first and destroyed last, because the retry,
// focus, text, geometry and own-object helpers are constructed from it.
struct AtspiAccessibility::Impl {
    AtspiCalls calls;
    // Starts on the accessibility bus made again after one that found no bus.
    RetryBackoff connecting { calls.scheduler, Duration(500), Duration(30000) };
    // Set once the bus has answered and not cleared again.
    bool initialised = false;
    AccessibilityTrust* trust = nullptr; // the application's one trust answer; none: AT-SPI set up is enough
    AtspiEventListener* listener = nullptr;
    // Non-null exactly while text events are subscribed; listenForText compares it with what is
    // wanted.
    AtspiEventListener* textListener = nullptr;
    std::function<void(const AccessibilityEvent&)> handler;
    int focusEvents = 0;
    AtspiFocus focus { calls };
    AtspiTextFields text { calls };
    AtspiGeometry geometry { calls };
    AtspiOwnObjects ownObjects { calls, ownObjectsKept };

    AtspiAccessible* usable(const AXElement& element) { return Atspi::usable(calls, element); }
    bool hasState(AtspiAccessible* accessible, AtspiStateType state)
    {
        return Atspi::hasState(calls, accessible, state);
    }
    Owned<AtspiText> textOf(AtspiAccessible* accessible) { return Atspi::textOf(calls, accessible); }
};

AtspiAccessibility::AtspiAccessibility(AccessibilityTrust* trust) : m_impl(std::make_unique<Impl>())
{
    m_impl->trust = trust;
    // A failed first attempt does not fail the construction: the object exists without a bus and
    // connects on a later retry.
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
        // Leaves initialised false and both listeners null, which the queries and the destructor
        // allow for.
        return;
    }
    if (m_impl->connecting.misses() > 0)
        Log::info(QStringLiteral("accessibility: the accessibility bus answered"));
    m_impl->connecting.answered();
    // Has to come before listenForText below, which subscribes to nothing while this is false.
    m_impl->initialised = true;
    // The listener carries a plain pointer to this object, so the destructor has to deregister it.
    m_impl->listener = atspi_event_listener_new(&onFocusEvent, this, nullptr);
    GError* error = nullptr;
    atspi_event_listener_register(m_impl->listener, "object:state-changed:focused", &error);
    g_clear_error(&error);
    // Catches up for a handler that was set while the bus was still missing.
    listenForText();
}

// Works before or after the bus is connected. An empty handler ends the text subscription, while
// focus events go on feeding the cache.
void AtspiAccessibility::setEventHandler(std::function<void(const AccessibilityEvent&)> handler)
{
    m_impl->handler = std::move(handler);
    listenForText();
}

void AtspiAccessibility::listenForText()
{
    // Text events are asked for only while someone listens: every application then sends them.
    const bool listen = m_impl->handler && m_impl->initialised;
    // Swapping one handler for another changes nothing here: the subscription stays and the
    // callbacks find the new handler through m_impl.
    if (listen == (m_impl->textListener != nullptr))
        return;
    GError* error = nullptr;
    if (listen) {
        m_impl->textListener = atspi_event_listener_new(&onTextEvent, this, nullptr);
        for (const char* type : kTextEvents) {
            atspi_event_listener_register(m_impl->textListener, type, &error);
            // GLib wants a null error before each call; clearing it also lets the remaining types
            // register after one has failed.
            g_clear_error(&error);
        }
    } else {
        for (const char* type : kTextEvents) {
            atspi_event_listener_deregister(m_impl->textListener, type, &error);
            g_clear_error(&error);
        }
        g_object_unref(m_impl->textListener);
        // Null marks the subscription as ended, so that a later handler gets a new listener.
        m_impl->textListener = nullptr;
    }
}

AtspiAccessibility::~AtspiAccessibility()
{
    // Drops the text listener through listenForText, which leaves only the focus listener to
    // remove. Both hold a pointer to this object and must not outlive it.
    setEventHandler({});
    // Null when the bus never answered.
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
    // Comes before the sender is asked for anything: for a resting application, the event is what
    // brings its liveness check forward.
    m_impl->calls.budget.heardFrom(busOf(object));
    ++m_impl->focusEvents;
    m_impl->focus.noteEvent();
    // Done ahead of the return below, so that events from our own process lead to a release as
    // well.
    m_impl->ownObjects.release();
    const std::optional<qint64> pid = m_impl->calls.pidOf(object);
    if (!pid || *pid == qint64(::getpid()))
        return;
    AXElement element = std::make_shared<AtspiElement>(object);
    m_impl->focus.noteFocus(*pid, element);
    // A button that takes the focus is noted as the focus only; an editable field is noted as the
    // text focus too.
    if (m_impl->hasState(object, ATSPI_STATE_EDITABLE))
        m_impl->focus.noteTextFocus(*pid, element);
    // The handler runs last, so a focusedElement call made from inside it already meets the
    // updated cache.
    if (m_impl->handler)
        m_impl->handler({ *pid, AccessibilityEvent::Kind::Focus, element });
}

void AtspiAccessibility::noteTextEvent(void* accessible, bool caretMoved)
{
    m_impl->calls.budget.heardFrom(busOf(static_cast<AtspiAccessible*>(accessible)));
    m_impl->focus.noteEvent();
    m_impl->ownObjects.release();
    // Without a handler the event has still counted for the budget and the focus cache, but the
    // sender's process is not looked up.
    if (!m_impl->handler)
        return;
    auto* object = static_cast<AtspiAccessible*>(accessible);
    const std::optional<qint64> pid = m_impl->calls.pidOf(object);
    if (!pid || *pid == qint64(::getpid()))
        return;
    m_impl->focus.noteText(*pid);
    AXElement source = std::make_shared<AtspiElement>(object);
    if (caretMoved)
        m_impl->focus.noteCaret(*pid, source);
    m_impl->handler({ *pid, AccessibilityEvent::Kind::Text, std::move(source) });
}

int AtspiAccessibility::focusEventCount() const
{
    return m_impl->focusEvents;
}

quint64 AtspiAccessibility::callsMade() const
{
    return m_impl->calls.made;
}

int AtspiAccessibility::ownObjectsHeld() const
{
    return m_impl->ownObjects.held();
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

// Reads nest, and only the outermost one sets the mode: with openReads at 0 this starts a user
// read, while at 1 it joins the read already open and leaves the budget's mode as it is.
void AtspiAccessibility::beginUserRead()
{
    if (m_impl->calls.openReads++ == 0) {
        m_impl->calls.budget.beginUserRead();
        m_impl->focus.noteUserRead();
    }
}

void AtspiAccessibility::endRead()
{
    // Clamped so that an end without a beginning leaves 0 and not -1, which would keep the next
    // user read from starting. After two begins, the first end leaves 1 and the user read goes on;
    // the second one ends it.
    m_impl->calls.openReads = std::max(m_impl->calls.openReads - 1, 0);
    if (m_impl->calls.openReads == 0)
        m_impl->calls.budget.endUserRead();
}

bool AtspiAccessibility::isTrusted() const
{
    // The bus is needed in either case: a positive trust answer alone is not enough.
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
    // The budget must know the same value as the calls, because it recognises a time-out by how
    // long the failed call took.
    m_impl->calls.budget.setTimeout(timeout);
    // The second argument is the time libatspi grants an application after its start before it
    // enforces time-outs; it gets the same value.
    atspi_set_timeout(gint(timeout.count()), gint(timeout.count()));
}

void AtspiAccessibility::prepareProcess(qint64)
{
    // There is no per-process switch to turn on over AT-SPI: the desktop-wide switch covers every
    // toolkit that honours it.
}

std::optional<AXElement> AtspiAccessibility::focusedElement(qint64 pid)
{
    // These tests come first because they can end the query before the cache or the tree is
    // consulted.
    if (pid == qint64(::getpid()) || !m_impl->initialised || m_impl->focus.knowsNothingFocused(pid))
        return std::nullopt;
    if (std::optional<AXElement> cached = m_impl->focus.cachedFocus(pid))
        return cached;
    // The last resort, a search of the application's tree, is reached only when the cache has no
    // answer.
    return m_impl->focus.searchedFocus(pid);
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
    // The cast also turns an empty element, or one of another backend, into null. This query does
    // not go through usable().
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
    // contentOf finds the element that stands for the window, and frame() then measures it like
    // any other.
    const AXElement window = a ? m_impl->geometry.contentOf(element, a) : AXElement();
    return window ? frame(window) : std::nullopt;
}

std::optional<FieldScroll> AtspiAccessibility::verticalScroll(const AXElement& element)
{
    AtspiAccessible* a = m_impl->usable(element);
    return a ? m_impl->geometry.verticalScroll(a) : std::nullopt;
}

// An editable field with neither line state counts as single-line; an editable multi-line view
// does not, nor does read-only text that lacks the single-line state.
bool AtspiAccessibility::isSingleLine(const AXElement& element)
{
    AtspiAccessible* a = m_impl->usable(element);
    // The states are fetched as one set, so the tests below need no further calls.
    const Owned<AtspiStateSet> states = a ? statesOf(m_impl->calls, a) : nullptr;
    if (!states)
        return false;
    // GTK 4 says "multi-line" of its text views and neither of its entries.
    return atspi_state_set_contains(states.get(), ATSPI_STATE_SINGLE_LINE)
        || (atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE)
            && !atspi_state_set_contains(states.get(), ATSPI_STATE_MULTI_LINE));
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

std::optional<TextState> AtspiAccessibility::textNearCaret(const AXElement& element, qsizetype before, qsizetype after)
{
    return m_impl->text.textNearCaret(element, before, after);
}

std::optional<TextState> AtspiAccessibility::textBetween(const AXElement& element, TextRange range)
{
    return m_impl->text.textBetween(element, range);
}

std::optional<QString> AtspiAccessibility::selectedText(const AXElement& element)
{
    return m_impl->text.selectedText(element);
}

std::optional<TextRange> AtspiAccessibility::selectedRange(const AXElement& element)
{
    return m_impl->text.selectedRange(element);
}

std::optional<QRect> AtspiAccessibility::boundsForRange(const AXElement& element, TextRange range)
{
    AtspiAccessible* a = m_impl->usable(element);
    const Owned<AtspiText> text = a ? m_impl->textOf(a) : nullptr;
    if (!text || range.location < 0 || range.length < 0)
        return std::nullopt;
    return m_impl->geometry.extents(a, [&text, range](GError** e) {
        // The bus takes a start and an end, not a length: location 4 with length 3 asks for 4 to
        // 7.
        return atspi_text_get_range_extents(
            text.get(), gint(range.location), gint(range.end()), ATSPI_COORD_TYPE_SCREEN, e);
    });
}

QList<std::optional<QRect>> AtspiAccessibility::characterBounds(
    const AXElement& element, const QList<qsizetype>& positions)
{
    // Holds one entry for each position, in the same order, and each starts out as nothing;
    // callers can match them by index even when some or all stay unanswered.
    QList<std::optional<QRect>> out(positions.size());
    if (positions.isEmpty())
        return out;
    AtspiAccessible* a = m_impl->usable(element);
    const Owned<AtspiText> text = a ? m_impl->textOf(a) : nullptr;
    // Positions are the bus's own: only the text's length is asked, so that none past its end is.
    const std::optional<gint> count = text ? m_impl->text.characterCount(a, text.get()) : std::nullopt;
    if (!count)
        return out;
    // Lives outside the loop and is passed by reference, so what one position learns about the
    // window can serve the next.
    std::optional<QPoint> windowOrigin;
    for (qsizetype i = 0; i < positions.size(); ++i) {
        // With a count of 5, positions 0 to 4 are asked; -1 and 5 keep their empty entries.
        if (positions[i] < 0 || positions[i] >= *count)
            continue;
        out[i] = m_impl->geometry.characterExtents(element, a, text.get(), gint(positions[i]), windowOrigin);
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

// Follows a chain from the hypertext interface to the link index at the position, then the link,
// then its object. A missing step ends it with nothing, and each call is made on behalf of the
// element's own accessible.
std::optional<AXElement> AtspiAccessibility::embeddedObject(const AXElement& element, qsizetype position)
{
    AtspiAccessible* a = m_impl->usable(element);
    if (!a || position < 0)
        return std::nullopt;
    const Owned<AtspiHypertext> hypertext(
        m_impl->calls.ask(a, [a](GError**) { return atspi_accessible_get_hypertext_iface(a); }));
    if (!hypertext)
        return std::nullopt;
    AtspiHypertext* links = hypertext.get();
    const gint at = gint(position);
    const std::optional<gint> index
        = m_impl->calls.ask(a, [links, at](GError** e) { return atspi_hypertext_get_link_index(links, at, e); });
    // The bus answers -1 when no link covers the position, as in plain text.
    if (!index || *index < 0)
        return std::nullopt;
    const Owned<AtspiHyperlink> link(
        m_impl->calls.ask(a, [links, index](GError** e) { return atspi_hypertext_get_link(links, *index, e); }));
    if (!link)
        return std::nullopt;
    AtspiHyperlink* l = link.get();
    // A link can have several anchors; the object of the first one, index 0, is taken.
    const Owned<AtspiAccessible> object(
        m_impl->calls.ask(a, [l](GError** e) { return atspi_hyperlink_get_object(l, 0, e); }));
    // An object of our own process is not handed out, because later queries would then be directed
    // at ourselves.
    if (!object || !m_impl->calls.isForeign(object.get()))
        return std::nullopt;
    return std::make_shared<AtspiElement>(object.get());
}

bool AtspiAccessibility::replaceText(const AXElement& element, TextRange range, const QString& replacement)
{
    return m_impl->text.replaceText(element, range, replacement);
}

} // namespace brevanto
