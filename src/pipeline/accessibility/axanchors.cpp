#include "pipeline/accessibility/axanchors.h"

#include "core/log.h"
#include "pipeline/accessibility/axtexts.h"
#include "pipeline/accessibility/linetext.h"
#include "platform/workspace.h"

#include <algorithm>
#include <cstdlib>

namespace brevanto {

namespace {

// The most a toolkit draws around a window's content on one side (a shadow) when the window does not say.
constexpr int kMaxDrawnFrame = 64;
// The most an application leaves out at the top of its window (a menu bar) in what it reports.
constexpr int kMaxLeftOutAbove = 64;
// Placing a line of a field that reports every line at its first line's height counts the lines above it, or
// below it, when the text's start, or its end, is at most this far away.
constexpr qsizetype kRowsCountedWithin = 512 * 1024;
// The margin Qt's plain-text editors keep around their text (their document's), which their largest scroll
// leaves below the last line as well.
constexpr int kQtTextMargin = 4;

// A character's rectangle counts when it does not sit at the origin and has no negative size. Its height may
// be 0 (some toolkits give only the top of its row).
std::optional<QRect> usable(std::optional<QRect> rect)
{
    if (!rect || rect->height() < 0 || rect->width() < 0 || (rect->height() == 0 && rect->width() == 0)
        || rect->topLeft() == QPoint(0, 0))
        return std::nullopt;
    return rect;
}

// What a window's reported frame says of its application's rectangles, set beside where the window system
// has that window.
struct WindowReference {
    bool decided = false; // every later report says the same
    bool fromWindow = false; // placed by the window: counted from its content corner, or from below what is left out
    QPoint corner; // what turns them into screen coordinates
    int leftOutAbove = 0; // the height of what the application leaves out at the top of its window
};

// An application that counts from its window's corner reports that window at the origin, at the size of its
// content: the window system's area less what the toolkit draws around it (as even on all sides when the
// window does not say). A window reported anywhere else is reported on the screen. A window whose content
// starts at the screen's corner tells nothing: both readings agree there.
// An application that leaves its menu bar out of its window (LibreOffice) reports the window where its content
// starts, as wide as it and shorter by the bar, and everything in it as far above where it is drawn: its
// rectangles go down by the bar.
WindowReference windowReference(const QRect& reported, const WindowPlace& window)
{
    const QRect drawnContent = window.area.marginsRemoved(window.drawnFrame.value_or(QMargins()));
    const int above = drawnContent.height() - reported.height();
    if (reported.topLeft() == drawnContent.topLeft() && reported.width() == drawnContent.width() && above > 0
        && above <= kMaxLeftOutAbove)
        return { true, true, QPoint(0, above), above };
    if (reported.topLeft() != QPoint(0, 0))
        return { true, false, {} };
    QMargins drawn;
    if (window.drawnFrame) {
        drawn = *window.drawnFrame;
    } else {
        const int wider = window.area.width() - reported.width();
        const int taller = window.area.height() - reported.height();
        if (wider < 0 || taller < 0 || wider > 2 * kMaxDrawnFrame || taller > 2 * kMaxDrawnFrame)
            return {};
        drawn = QMargins(wider / 2, taller / 2, wider - wider / 2, taller - taller / 2);
    }
    const QRect content = window.area.marginsRemoved(drawn);
    // Another window of the same application (a dialog over it) tells nothing of this one.
    if (std::abs(content.width() - reported.width()) > 1 || std::abs(content.height() - reported.height()) > 1)
        return {};
    if (content.topLeft() == QPoint(0, 0))
        return {};
    return { true, true, content.topLeft() };
}

std::optional<QRect> shifted(const std::optional<QRect>& rect, const QPoint& by)
{
    return rect ? std::optional<QRect>(rect->translated(by)) : std::nullopt;
}

// The characters whose rectangles make a range's: its first and last, and the caret's inside it (a wrapped
// line spans its rows from the first to the last).
QList<qsizetype> spanOffsets(TextRange range, std::optional<qsizetype> inner)
{
    QList<qsizetype> offsets { range.location };
    if (range.length > 1)
        offsets.append(range.end() - 1);
    if (inner && *inner > range.location && *inner < range.end() - 1)
        offsets.append(*inner);
    return offsets;
}

// The rectangle of a range from its characters' rectangles, those without a height given rowHeight, clipped
// to the field's width: the part of a long line scrolled out of a field is not where the user looks. A range's
// own bounds cost time in proportion to its length in some toolkits, and some report the first line's
// rectangle for every line of a plain-text editor; single characters are right in both.
std::optional<QRect> spanOf(const QList<std::optional<QRect>>& rects, int rowHeight, const std::optional<QRect>& field)
{
    std::optional<QRect> span;
    for (const std::optional<QRect>& r : rects) {
        if (!r)
            continue;
        QRect row = *r;
        if (row.height() == 0)
            row.setHeight(rowHeight);
        // QRect::united() passes over a rectangle without height.
        if (span) {
            const int left = std::min(span->x(), row.x());
            const int top = std::min(span->y(), row.y());
            const int right = std::max(span->x() + span->width(), row.x() + row.width());
            const int bottom = std::max(span->y() + span->height(), row.y() + row.height());
            span = QRect(left, top, right - left, bottom - top);
        } else {
            span = row;
        }
    }
    if (span && field && span->left() < field->right() && span->right() > field->left()) {
        span->setLeft(std::max(span->left(), field->left()));
        span->setRight(std::min(span->right(), field->right()));
    }
    return span;
}

// The line of a single-line field whose characters give no rectangle (GTK 4's entries): such a field draws its
// line across its middle, however tall it is, so a line of about this height there stands for it.
constexpr int kTypicalLineHeight = 20;

QRect middleLine(const QRect& field)
{
    if (field.height() <= kTypicalLineHeight)
        return field;
    return QRect(field.x(), field.y() + (field.height() - kTypicalLineHeight) / 2, field.width(), kTypicalLineHeight);
}

// The rectangle moved into an area, its top kept in view where it is taller.
QRect keptWithin(QRect rect, const QRect& area)
{
    if (rect.bottom() > area.bottom())
        rect.moveBottom(area.bottom());
    if (rect.top() < area.top())
        rect.moveTop(area.top());
    return rect;
}

QString describe(const std::optional<QRect>& r)
{
    if (!r)
        return QStringLiteral("none");
    return QStringLiteral("(%1,%2 %3×%4)").arg(r->x()).arg(r->y()).arg(r->width()).arg(r->height());
}

QPoint centreOf(const QRect& r)
{
    return { r.x() + r.width() / 2, r.y() + r.height() / 2 };
}

} // namespace

AXAnchors::AXAnchors(AccessibilityBackend& backend, Workspace& workspace) : m_backend(backend), m_workspace(workspace)
{ }

std::optional<QRect> AXAnchors::anchorRect(const TextContext& context)
{
    const QPoint shift = windowShift(context.pid, context.bundleID, context.element);
    // The field's frame was read with its text.
    const std::optional<QRect> field = shifted(context.frame ? context.frame : m_backend.frame(context.element), shift);
    if (context.lineRange.length <= 0)
        return field;
    // One call asks the few characters placing needs, whatever the length of the line or of the text: the
    // line's first; its last and the caret's inside it when the field holds more than one line (a wrapped
    // line spans its rows); and, for a line below others, the text's first while the application has not
    // shown that it reports later lines on their own rows (see placedBelowEarlierLines). A line longer than
    // what was read of it spans many rows: it is placed by the caret's row, where the user looks. In some
    // toolkits a character's rectangle costs time in proportion to its line, and one of another paragraph
    // makes the line be laid out again.
    const TextRange& line = context.lineRange;
    const bool singleLine = isSingleLine(context.element);
    QList<qsizetype> offsets;
    if (context.cut)
        offsets = { std::clamp(context.caret - 1, line.location, line.end() - 1) };
    else if (singleLine)
        offsets = { line.location };
    else
        offsets = spanOffsets(line, context.caret);
    // A line longer than the cut is placed by a character on a later row of its paragraph, which tells nothing
    // of where the paragraph begins.
    const bool askFirst = context.linesBefore > 0 && !context.cut && !m_reportsRows.contains(context.pid);
    if (askFirst)
        offsets.append(0);
    QList<std::optional<QRect>> rects = m_backend.characterBounds(context.element, offsets);
    rects.resize(offsets.size());
    for (std::optional<QRect>& r : rects)
        r = usable(shifted(r, shift));
    const std::optional<QRect> first = askFirst ? rects.takeLast() : std::nullopt;
    const std::optional<QRect> own = rects.value(0);
    if (first && own && own->top() >= first->top() + std::max(first->height(), 1))
        m_reportsRows.insert(context.pid);
    const bool heightless
        = std::any_of(rects.cbegin(), rects.cend(), [](const auto& r) { return r && r->height() == 0; });
    const int rowHeight = heightless ? measuredRowHeight(context, rects, shift) : 0;
    const std::optional<QRect> span = spanOf(rects, rowHeight, field);
    if (!span)
        return singleLine && field ? middleLine(*field) : field;
    if (askFirst && own && !m_reportsRows.contains(context.pid))
        return placedBelowEarlierLines(context, *span, first, *own, field, shift);
    // A line longer than the cut of such a field is placed by its caret's row within its paragraph: it is kept
    // within the field at least.
    if (context.cut && m_reportsFirstRows.contains(context.pid) && field)
        return keptWithin(*span, *field);
    return *span;
}

bool AXAnchors::isSingleLine(const AXElement& element)
{
    if (!m_lastLineCheck || !sameElement(m_lastLineCheck->first, element))
        m_lastLineCheck = std::make_pair(element, m_backend.isSingleLine(element));
    return m_lastLineCheck->second;
}

int AXAnchors::measuredRowHeight(
    const TextContext& context, const QList<std::optional<QRect>>& rects, const QPoint& shift)
{
    // Some toolkits give characters no height, only the top of their row. A row's height is then the distance
    // from the line's last row to the next line's first character, else from the text's first character
    // over the lines in between (which errs small when earlier lines wrap, never over the line).
    std::optional<int> top;
    std::optional<int> lastRow;
    for (const std::optional<QRect>& r : rects) {
        if (!r)
            continue;
        top = std::min(top.value_or(r->top()), r->top());
        lastRow = std::max(lastRow.value_or(r->top()), r->top());
    }
    if (!top)
        return 0;
    QList<qsizetype> offsets { context.lineRange.end() + 1 };
    if (context.linesBefore > 0)
        offsets.append(0);
    const QList<std::optional<QRect>> around = m_backend.characterBounds(context.element, offsets);
    const std::optional<QRect> next = usable(shifted(around.value(0), shift));
    const std::optional<QRect> first = usable(shifted(around.value(1), shift));
    if (next && next->top() > *lastRow)
        return next->top() - *lastRow;
    if (first && first->top() < *top)
        return int((*top - first->top()) / context.linesBefore);
    return 0;
}

QRect AXAnchors::placedBelowEarlierLines(const TextContext& context, const QRect& span,
    const std::optional<QRect>& first, const QRect& own, const std::optional<QRect>& field, const QPoint& shift)
{
    // Qt's plain-text editors give each character's rectangle as if its paragraph were the first of the text,
    // and moved up by as many pixels as the rows scrolled out of view above: every line then reports the first
    // line's height. Such a line starts a later paragraph yet its first character sits where the text's first
    // character does, or (that paragraph scrolled out of view and not laid out, giving no rectangle) where the
    // first row in view is, less the scroll. It is placed by counting the rows between the first row in view
    // and it, at the reported character height (a little less than the editor's line pitch, which includes
    // leading it does not report, so the card errs upward, never over the line), and kept within the view.
    if (own.height() <= 0)
        return span;
    const bool atTheFirstLine = first && first->top() == own.top() && first->height() == own.height();
    if (!atTheFirstLine && first)
        return span;
    // A field found without scroll bars of its own (by calls that all went through) keeps having none: it is not
    // looked through again.
    std::optional<FieldScroll> scroll;
    if (!sameElement(m_withoutScrollBars, context.element)) {
        const quint64 unanswered = m_backend.refusedCalls() + m_backend.timedOutCalls();
        scroll = m_backend.verticalScroll(context.element);
        if (!scroll && m_backend.refusedCalls() + m_backend.timedOutCalls() == unanswered)
            m_withoutScrollBars = context.element;
    }
    if (scroll)
        scroll->view.translate(shift);
    const bool atTheFirstRowInView = scroll && std::abs(own.top() + qRound(scroll->value) - scroll->view.top()) <= 1;
    if (!atTheFirstRowInView) {
        if (!atTheFirstLine)
            return span;
        // Nothing tells how far the field is scrolled: the lines above it in what was read are counted.
        QRect placed = span.translated(0, int(context.linesBefore) * own.height());
        if (field)
            placed = keptWithin(placed, *field);
        Log::info(AXTexts::lineRowsCounted(context.linesBefore, describe(span), describe(placed)), true);
        return placed;
    }
    m_reportsFirstRows.insert(context.pid);
    const qsizetype scrolled = qRound64(scroll->value);
    const int rows = std::max(1, (span.bottom() - own.top()) / own.height() + 1);
    const std::optional<qsizetype> above = rowsAbove(context, *scroll, own.height(), rows);
    // A line whose place cannot be told without reading the whole text is shown at the top of the view.
    const int top = scroll->view.top() + int(((above ? *above : scrolled) - scrolled) * own.height());
    const QRect placed = keptWithin(span.translated(0, top - own.top()), scroll->view);
    Log::info(AXTexts::lineRowsCounted(above.value_or(-1), scrolled, describe(span), describe(placed)), true);
    return placed;
}

std::optional<qsizetype> AXAnchors::rowsAbove(
    const TextContext& context, const FieldScroll& scroll, int rowHeight, int rows)
{
    // Counted from the nearer end. Wrapped lines on the way are counted as one row each (from the start, the
    // card then errs upward).
    const TextRange& line = context.lineRange;
    const qsizetype after = context.length - line.end();
    const bool fromTheEnd = scroll.maximum >= 1 && after < line.location;
    if (!fromTheEnd && line.location <= kRowsCountedWithin) {
        const std::optional<TextState> before = m_backend.textBetween(context.element, { 0, line.location });
        if (before && before->start == 0 && before->end() >= line.location)
            return LineText::lineBreaks(before->text);
    }
    // From the text's end: the editor's largest scroll leaves in view as many rows as fit in it less its
    // margins, so the text has that many rows more than its largest scroll.
    if (fromTheEnd && after <= kRowsCountedWithin) {
        const std::optional<TextState> rest = m_backend.textBetween(context.element, { line.end(), after });
        if (rest && rest->start == line.end() && rest->reachesEnd()) {
            const qsizetype fit = (scroll.view.height() - 2 * kQtTextMargin - 1) / rowHeight;
            return qRound64(scroll.maximum) + fit - rows - LineText::lineBreaks(rest->text);
        }
    }
    return std::nullopt;
}

std::optional<QRect> AXAnchors::spanRect(const AXElement& element, TextRange range, const QPoint& shift)
{
    QList<std::optional<QRect>> rects = m_backend.characterBounds(element, spanOffsets(range, std::nullopt));
    for (std::optional<QRect>& r : rects)
        r = usable(shifted(r, shift));
    return spanOf(rects, 0, std::nullopt);
}

QPoint AXAnchors::windowShift(qint64 pid, const QString& bundleID, const AXElement& element)
{
    const auto known = m_countsFromWindow.constFind(pid);
    if (known != m_countsFromWindow.constEnd() && !*known)
        return {};
    const std::optional<WindowPlace> window = m_workspace.frontmostWindow();
    if (!window || window->pid != pid)
        return {};
    const std::optional<QRect> reported = m_backend.windowFrame(element);
    if (!reported)
        return {};
    const WindowReference reference = windowReference(*reported, *window);
    if (reference.decided) {
        if (reference.fromWindow && known == m_countsFromWindow.constEnd())
            Log::info(reference.leftOutAbove > 0
                    ? AXTexts::positionsAboveWindow(bundleID, reference.leftOutAbove)
                    : AXTexts::positionsFromWindow(bundleID, describe(QRect(reference.corner, reported->size()))));
        m_countsFromWindow.insert(pid, reference.fromWindow);
    }
    return reference.corner;
}

QRect AXAnchors::anchorRect(const Selection& selection, const std::optional<QRect>& mouseAnchor)
{
    if (selection.anchorHint)
        return *selection.anchorHint;

    const QPoint shift = windowShift(selection.pid, selection.bundleID, selection.element);
    const std::optional<QRect> field = shifted(m_backend.frame(selection.element), shift);
    std::optional<QRect> reported;
    if (selection.range) {
        const TextRange range
            = selection.range->length >= 1 ? *selection.range : TextRange { selection.range->location, 1 };
        reported = spanRect(selection.element, range, shift);
    }

    QString choice;
    QRect chosen;
    const auto pointerRule = [&] {
        const QPoint p = m_workspace.pointerLocation();
        choice = QStringLiteral("pointer");
        chosen = QRect(p.x() - 20, p.y() - 10, 40, 20);
    };
    const auto fieldRule = [&] {
        if (field && field->height() < 400) {
            choice = QStringLiteral("field");
            chosen = *field;
        } else {
            pointerRule();
        }
    };
    const auto mouseRule = [&] {
        choice = QStringLiteral("mouse");
        chosen = *mouseAnchor;
    };

    if (reported && field && !field->adjusted(-24, -24, 24, 24).contains(centreOf(*reported))) {
        if (mouseAnchor)
            mouseRule();
        else
            fieldRule();
    } else if (reported) {
        if (mouseAnchor && !reported->adjusted(-60, -40, 60, 40).contains(centreOf(*mouseAnchor))) {
            mouseRule();
        } else {
            choice = QStringLiteral("reported");
            chosen = *reported;
        }
    } else if (mouseAnchor) {
        mouseRule();
    } else if (field) {
        fieldRule();
    } else {
        pointerRule();
    }

    Log::info(AXTexts::selectionBubble(choice, describe(reported), describe(field), describe(mouseAnchor)));
    return chosen;
}

std::optional<QRect> AXAnchors::frameOnScreen(qint64 pid, const QString& bundleID, const AXElement& element)
{
    return shifted(m_backend.frame(element), windowShift(pid, bundleID, element));
}

} // namespace brevanto
