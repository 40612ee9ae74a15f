#include "platform/linux/accessibility_atspi_focus.h"

#include "platform/linux/accessibility_atspi_element.h"

#include <QElapsedTimer>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace brevanto {

using namespace Atspi;

namespace {

constexpr int kSearchBudget = 4000; // nodes visited when looking for the focus without Collection
// Paragraphs nested in an editor (a list in a mail body) are followed this deep at most.
constexpr int kParagraphDepth = 8;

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

bool sameObject(AtspiAccessible* a, AtspiAccessible* b)
{
    return a == b || (busOf(a) == busOf(b) && qstrcmp(ATSPI_OBJECT(a)->path, ATSPI_OBJECT(b)->path) == 0);
}

QString identityOf(AtspiAccessible* accessible)
{
    return busOf(accessible) + u'|' + QString::fromUtf8(ATSPI_OBJECT(accessible)->path);
}

} // namespace

AtspiFocus::AtspiFocus(AtspiCalls& calls) : m_calls(calls)
{ }

void AtspiFocus::noteEvent()
{
    m_walkedInVain.clear();
}

void AtspiFocus::noteFocus(qint64 pid, const AXElement& element)
{
    m_focusByPid.insert(pid, element);
    // The focus moved: where it went, a search may find it.
    m_searchedInVain.clear();
}

void AtspiFocus::noteText(qint64 pid)
{
    m_searchedInVain.remove(pid);
}

void AtspiFocus::noteUserRead()
{
    m_searchedInVain.clear();
}

bool AtspiFocus::knowsNothingFocused(qint64 pid) const
{
    const auto it = m_searchedInVain.constFind(pid);
    return it != m_searchedInVain.constEnd() && m_calls.scheduler.now() - it->at < it->stands;
}

void AtspiFocus::noteTextFocus(qint64 pid, const AXElement& element)
{
    m_textFocusByPid.insert(pid, element);
}

void AtspiFocus::noteCaret(qint64 pid, const AXElement& element)
{
    m_caretByPid.insert(pid, element);
}

bool AtspiFocus::isContainer(AtspiAccessible* accessible)
{
    const std::optional<AtspiRole> role
        = m_calls.ask(accessible, [accessible](GError** e) { return atspi_accessible_get_role(accessible, e); });
    return role && isContainerRole(*role);
}

AtspiAccessible* AtspiFocus::applicationOf(qint64 pid)
{
    return pid == qint64(::getpid()) ? nullptr : desktopApplication(m_calls, pid);
}

// The focused object by the application's Collection interface; nothing when it has none, or none
// matched.
AtspiAccessible* AtspiFocus::queryFocused(AtspiAccessible* app)
{
    const QString bus = busOf(app);
    if (m_withoutCollection.contains(bus))
        return nullptr;
    const Owned<AtspiCollection> collection(
        m_calls.ask(app, [app](GError**) { return atspi_accessible_get_collection_iface(app); }));
    if (!collection)
        return nullptr;
    const Owned<AtspiMatchRule> rule = focusedRule();
    GArray* matches = m_calls.ask(app, [&](GError** e) {
        return atspi_collection_get_matches(
            collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, e);
    });
    if (!matches) {
        // An application that ran out the time-out may only be busy: it is asked again once it answers.
        if (!m_calls.budget.isResting(bus))
            m_withoutCollection.insert(bus);
        return nullptr;
    }
    return takeFirstMatch(matches);
}

// The number of children, and a child (a reference of its own), of an object.
gint AtspiFocus::childCount(AtspiAccessible* node)
{
    return m_calls.ask(node, [node](GError** e) { return atspi_accessible_get_child_count(node, e); }).value_or(0);
}

AtspiAccessible* AtspiFocus::childAt(AtspiAccessible* node, gint i)
{
    return m_calls.ask(node, [node, i](GError** e) { return atspi_accessible_get_child_at_index(node, i, e); });
}

// Toolkits without Collection: the focused object from a walk of the showing part of the tree, bounded
// in nodes and in time.
AtspiAccessible* AtspiFocus::walkFocused(AtspiAccessible* app)
{
    QElapsedTimer clock;
    clock.start();
    int nodes = kSearchBudget;
    std::function<AtspiAccessible*(AtspiAccessible*, bool)> walk
        = [&](AtspiAccessible* node, bool root) -> AtspiAccessible* {
        if (--nodes < 0 || (m_calls.timeout.count() > 0 && clock.elapsed() > 2 * m_calls.timeout.count()))
            return nullptr;
        if (!root) {
            if (hasState(m_calls, node, ATSPI_STATE_FOCUSED))
                return static_cast<AtspiAccessible*>(g_object_ref(node));
            if (isHidden(m_calls, node))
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

AtspiAccessible* AtspiFocus::searchFocused(AtspiAccessible* app)
{
    if (AtspiAccessible* found = queryFocused(app))
        return found;
    return walkFocused(app);
}

// The focused descendant that holds text (an office document's focused paragraph under its window's
// panel), from a walk of the container's showing part bounded like the focus search; nothing when
// there is none. Some applications never announce the focus of the paragraph they open with.
AtspiAccessible* AtspiFocus::focusedTextWithin(AtspiAccessible* container)
{
    int nodes = kSearchBudget;
    QElapsedTimer clock;
    clock.start();
    std::function<AtspiAccessible*(AtspiAccessible*)> walk = [&](AtspiAccessible* node) -> AtspiAccessible* {
        const gint count = childCount(node);
        for (gint i = 0; i < count && nodes > 0; ++i) {
            if (--nodes < 0 || (m_calls.timeout.count() > 0 && clock.elapsed() > 2 * m_calls.timeout.count()))
                return nullptr;
            const Owned<AtspiAccessible> child(childAt(node, i));
            if (!child || !hasState(m_calls, child.get(), ATSPI_STATE_SHOWING))
                continue;
            if (hasState(m_calls, child.get(), ATSPI_STATE_FOCUSED) && textOf(m_calls, child.get()))
                return static_cast<AtspiAccessible*>(g_object_ref(child.get()));
            if (AtspiAccessible* found = walk(child.get()))
                return found;
        }
        return nullptr;
    };
    return walk(container);
}

// The element itself, or for a focused container without text the focused text inside it.
AXElement AtspiFocus::caretHolder(const AXElement& element, AtspiAccessible* accessible)
{
    if (m_walkedInVain.contains(element->identity()) || textOf(m_calls, accessible) || !isContainer(accessible))
        return element;
    AtspiAccessible* inner = focusedTextWithin(accessible);
    if (!inner) {
        m_walkedInVain.insert(element->identity());
        return element;
    }
    AXElement out = std::make_shared<AtspiElement>(inner);
    g_object_unref(inner);
    return out;
}

// The field whose caret moved last, while it says it is focused: some applications announce no focus when
// they start, yet move the caret of the field typed in.
std::optional<AXElement> AtspiFocus::caretFocus(qint64 pid)
{
    const auto it = m_caretByPid.constFind(pid);
    AtspiAccessible* moved = it != m_caretByPid.constEnd() ? usable(m_calls, *it) : nullptr;
    if (!moved || !hasState(m_calls, moved, ATSPI_STATE_FOCUSED))
        return std::nullopt;
    const AXElement field = *it;
    m_focusByPid.insert(pid, field);
    return field;
}

// Whether the paragraph lies inside the editor, a link excepted (the caret inside a link is on the line of
// the paragraph around it). The answer for the last paragraph asked about is kept, when every call answered.
bool AtspiFocus::isParagraphOf(AtspiAccessible* paragraph, AtspiAccessible* editor)
{
    const QString paragraphId = identityOf(paragraph);
    const QString editorId = identityOf(editor);
    if (m_paragraphCheck && m_paragraphCheck->paragraph == paragraphId && m_paragraphCheck->editor == editorId)
        return m_paragraphCheck->inside;
    const auto inside = [&] {
        const std::optional<AtspiRole> role
            = m_calls.ask(paragraph, [paragraph](GError** e) { return atspi_accessible_get_role(paragraph, e); });
        if (!role || *role == ATSPI_ROLE_LINK)
            return false;
        Owned<AtspiAccessible> node(static_cast<AtspiAccessible*>(g_object_ref(paragraph)));
        for (int depth = 0; depth < kParagraphDepth; ++depth) {
            AtspiAccessible* child = node.get();
            Owned<AtspiAccessible> parent(
                m_calls.ask(child, [child](GError** e) { return atspi_accessible_get_parent(child, e); }));
            if (!parent)
                return false;
            if (sameObject(parent.get(), editor))
                return true;
            node = std::move(parent);
        }
        return false;
    };
    const quint64 unanswered = m_calls.budget.unanswered();
    const bool answer = inside();
    if (m_calls.budget.unanswered() == unanswered)
        m_paragraphCheck = ParagraphCheck { paragraphId, editorId, answer };
    return answer;
}

// The paragraph of the focused editor that holds the caret, when the caret moved there last: some browsers
// keep the focus on an editable block while the user types in the paragraphs each Return makes in it, beside
// text of the block's own on the block's first line, and tell it only by the paragraph's caret events.
std::optional<AXElement> AtspiFocus::paragraphAtCaret(qint64 pid, AtspiAccessible* editor)
{
    const auto it = m_caretByPid.constFind(pid);
    AtspiAccessible* moved = it != m_caretByPid.constEnd() ? usable(m_calls, *it) : nullptr;
    if (!moved || sameObject(moved, editor) || !isParagraphOf(moved, editor))
        return std::nullopt;
    // A paragraph the caret has left since (an event lost) says so by a caret of -1.
    const Owned<AtspiText> text = textOf(m_calls, moved);
    AtspiText* t = text.get();
    const std::optional<gint> caret
        = t ? m_calls.ask(moved, [t](GError** e) { return atspi_text_get_caret_offset(t, e); }) : std::nullopt;
    if (!caret || *caret < 0)
        return std::nullopt;
    return *it;
}

std::optional<AXElement> AtspiFocus::cachedFocus(qint64 pid)
{
    const auto it = m_focusByPid.constFind(pid);
    if (it == m_focusByPid.constEnd())
        return caretFocus(pid);
    AtspiAccessible* cached = usable(m_calls, *it);
    // The focused state of an object without text is read afresh: an application that moves the focus
    // into a paragraph without saying so leaves the container's remembered state focused.
    if (cached && !textOf(m_calls, cached))
        atspi_accessible_clear_cache(cached);
    const Owned<AtspiStateSet> states = cached ? statesOf(m_calls, cached) : Owned<AtspiStateSet>();
    if (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED))
        return caretFocus(pid);
    // Some applications report a later focus on an object elsewhere in the window (a list item) while the
    // editor keeps its caret: the editable text that still holds the focus wins.
    if (!atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE)) {
        if (auto text = m_textFocusByPid.constFind(pid); text != m_textFocusByPid.constEnd()) {
            AtspiAccessible* editor = usable(m_calls, *text);
            if (editor && hasState(m_calls, editor, ATSPI_STATE_FOCUSED) && !isHidden(m_calls, editor))
                return *text;
        }
    } else if (std::optional<AXElement> paragraph = paragraphAtCaret(pid, cached)) {
        return paragraph;
    }
    const AXElement focused = *it;
    AXElement holder = caretHolder(focused, cached);
    if (holder != focused)
        m_focusByPid.insert(pid, holder);
    return holder;
}

std::optional<AXElement> AtspiFocus::searchedFocus(qint64 pid)
{
    const quint64 unanswered = m_calls.budget.unanswered();
    const Owned<AtspiAccessible> app(applicationOf(pid));
    AtspiAccessible* found = app && m_calls.budget.mayCall(busOf(app.get())) ? searchFocused(app.get()) : nullptr;
    if (!found) {
        // A search that was made in full (every call answered) stands until an event comes: the typing loop
        // asks many times a second, and while nothing is focused (the desktop in front) the search would
        // ask every application each time.
        if (m_calls.budget.unanswered() == unanswered) {
            const auto previous = m_searchedInVain.constFind(pid);
            const Duration stands = previous == m_searchedInVain.constEnd()
                ? firstSearchAgain
                : std::min(previous->stands * 2, longestSearchAgain);
            m_searchedInVain.insert(pid, { m_calls.scheduler.now(), stands });
        }
        return std::nullopt;
    }
    m_searchedInVain.remove(pid);
    AXElement element = std::make_shared<AtspiElement>(found);
    AXElement holder = caretHolder(element, found);
    g_object_unref(found);
    m_focusByPid.insert(pid, holder);
    return holder;
}

} // namespace brevanto
