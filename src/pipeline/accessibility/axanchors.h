#pragma once

#include "pipeline/accessibility/textcontext.h"
#include "platform/accessibility.h"

#include <QHash>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSet>
#include <QString>

#include <optional>
#include <utility>

namespace brevanto {

class Workspace;

// Where the bubble goes on the screen for a caret's line or a selection, from a few characters' rectangles.
// It learns, per process, how the application reports its rectangles (from the screen's corner or its
// window's, later lines on their own rows or at the first line's).
class AXAnchors final {
public:
    AXAnchors(AccessibilityBackend& backend, Workspace& workspace);

    // Where the bubble goes for the caret's line; absent when there is no place on screen.
    [[nodiscard]] std::optional<QRect> anchorRect(const TextContext& context);
    // Where the bubble goes for a selection; mouseAnchor is where the last mouse selection gesture ended.
    [[nodiscard]] QRect anchorRect(const Selection& selection, const std::optional<QRect>& mouseAnchor);
    // The element's frame on the screen.
    [[nodiscard]] std::optional<QRect> frameOnScreen(qint64 pid, const QString& bundleID, const AXElement& element);

private:
    // The rectangle of a range from a few characters' rectangles.
    std::optional<QRect> spanRect(const AXElement& element, TextRange range, const QPoint& shift);
    // The line's rectangle moved down to its own row when the field reported it at the first line's (first:
    // the text's first character, absent when it gave none; own: the line's).
    QRect placedBelowEarlierLines(const TextContext& context, const QRect& span, const std::optional<QRect>& first,
        const QRect& own, const std::optional<QRect>& field, const QPoint& shift);
    // The rows of the text above the line (rows: the line's own), counted from the text's start or from its end
    // when one is near enough; absent when neither is.
    std::optional<qsizetype> rowsAbove(const TextContext& context, const FieldScroll& scroll, int rowHeight, int rows);
    // The height of the line's rows, for characters reported without one (0 when it cannot be measured).
    int measuredRowHeight(const TextContext& context, const QList<std::optional<QRect>>& rects, const QPoint& shift);
    // The field holds a single line (asked once per field).
    bool isSingleLine(const AXElement& element);
    // What moves the application's rectangles to their place on the screen: nothing for one that reports
    // screen coordinates, its window's content corner for one that counts from there, and the height of its
    // menu bar for one that leaves the bar out of its window and of every place below it.
    QPoint windowShift(qint64 pid, const QString& bundleID, const AXElement& element);

    AccessibilityBackend& m_backend;
    Workspace& m_workspace;
    std::optional<std::pair<AXElement, bool>> m_lastLineCheck;
    // Processes that reported a later line's first character on its own row, below the text's first.
    QSet<qint64> m_reportsRows;
    // Processes that reported a later line's first character at the first row of their text's view less its
    // scroll (Qt's plain-text editors).
    QSet<qint64> m_reportsFirstRows;
    AXElement m_withoutScrollBars; // the last field found to hold no scroll bars of its own
    // Per process, once its window told: whether its rectangles are placed by its window (counted from its corner,
    // or reported above where they are drawn by what it leaves out at the top).
    QHash<qint64, bool> m_countsFromWindow;
};

} // namespace brevanto
