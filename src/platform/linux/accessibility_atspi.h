#pragma once

#include "platform/accessibility.h"
#include "platform/accessibilitytrust.h"

#include <QHash>

#include <memory>

namespace brevanto {

// Accessibility over AT-SPI (libatspi). The focused element comes from a cache fed by focus events (which
// arrive through the GLib main context that Qt's event loop runs) and by caret moves, checked against the
// focused state on every read, with a search of the application's tree as the fallback. Text, caret and
// selection events are passed on to the event handler, with the focus events. Offsets are converted between
// code points (the bus) and UTF-16 here. Nothing is ever asked of our own process. Every call into an
// application goes through an AtspiCallBudget: one that stopped answering is left alone for a while, and
// no new background read begins once one turn of the event loop has spent about 50 ms on calls (a read the
// user asked for or waits for always begins). A start that finds no accessibility bus is made again later,
// waiting longer each time, until the bus answers. A search for the focus that found nothing is not made again
// until an event says the focus may have moved (or, rarely, in case none was sent): a desktop with nothing
// focused costs no calls.
class AtspiAccessibility final : public AccessibilityBackend {
public:
    // trust: the application's one answer to "may we read other applications" (isTrusted() and
    // enableAccessibility() go to it). Without one, accessibility counts as usable once AT-SPI is set up.
    explicit AtspiAccessibility(AccessibilityTrust* trust = nullptr);
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility&) = delete;
    AtspiAccessibility& operator=(const AtspiAccessibility&) = delete;

    [[nodiscard]] bool isTrusted() const override;
    void enableAccessibility() override;
    void setTimeout(std::chrono::milliseconds timeout) override;
    void prepareProcess(qint64 pid) override;
    void setEventHandler(std::function<void(const AccessibilityEvent&)> handler) override;

    std::optional<AXElement> focusedElement(qint64 pid) override;
    std::optional<QString> role(const AXElement& element) override;
    std::optional<AXElement> parent(const AXElement& element) override;
    std::optional<qint64> processId(const AXElement& element) override;
    std::optional<QRect> frame(const AXElement& element) override;
    bool isSingleLine(const AXElement& element) override;
    // Walks up to the window once per element.
    std::optional<QRect> windowFrame(const AXElement& element) override;
    std::optional<FieldScroll> verticalScroll(const AXElement& element) override;

    // Asks the field's state, caret offset, character count and number of selections all at once.
    std::optional<FieldProbe> probeField(const AXElement& element) override;
    std::optional<TextState> textState(const AXElement& element) override;
    std::optional<TextState> textNearCaret(const AXElement& element, qsizetype before, qsizetype after) override;
    std::optional<TextState> textBetween(const AXElement& element, TextRange range) override;
    std::optional<QString> selectedText(const AXElement& element) override;
    std::optional<TextRange> selectedRange(const AXElement& element) override;
    std::optional<QRect> boundsForRange(const AXElement& element, TextRange range) override;
    QList<std::optional<QRect>> characterBounds(const AXElement& element, const QList<qsizetype>& offsets) override;
    // Through the element's hypertext: the object of the link at the offset.
    std::optional<AXElement> embeddedObject(const AXElement& element, qsizetype offset) override;

    bool isWritable(const AXElement& element) override;
    bool setSelectedRange(const AXElement& element, TextRange range) override;
    bool replaceText(const AXElement& element, TextRange range, const QString& text) override;

    // Called from the event listeners.
    void noteFocus(void* accessible);
    void noteTextEvent(void* accessible, bool caretMoved = false);
    // Focus events received so far (tests check that they arrive through Qt's event loop).
    [[nodiscard]] int focusEventCount() const;
    // Calls made into other applications so far (tests count what a read costs).
    [[nodiscard]] quint64 callsMade() const;
    // libatspi's copies of our own process's objects are let go once there are more than this many.
    static constexpr int ownObjectsKept = 64;
    // The copies of our own process's objects that libatspi holds (tests check that they stay few).
    [[nodiscard]] int ownObjectsHeld() const;
    [[nodiscard]] quint64 refusedCalls() const override;
    [[nodiscard]] quint64 timedOutCalls() const override;
    [[nodiscard]] bool beginRead() override;
    void beginUserRead() override;
    void beginAwaitedRead() override;
    void endRead() override;

private:
    void connectToBus();
    void listenForText();

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace brevanto
