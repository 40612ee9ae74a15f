#pragma once

#include "platform/accessibility.h"
#include "platform/keysynth.h"
#include "platform/workspace.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace brevanto::test {

// One accessible object of a made-up application; tests change its fields freely.
struct FakeElement final : AccessibleObject {
    explicit FakeElement(QString name) : id(std::move(name)) { }
    [[nodiscard]] QString identity() const override { return id; }

    QString id;
    std::optional<QString> role = QStringLiteral("text");
    std::shared_ptr<FakeElement> parent;
    std::optional<QRect> frame;
    std::optional<QString> text; // absent: no text interface
    std::optional<TextRange> selection; // absent: no caret; positions
    // Positions count characters (code points), as most toolkits count them on the bus; else UTF-16 units.
    bool countsCharacters = false;
    bool singleLine = false;
    bool writable = true;
    bool acceptsRange = true;
    bool appliesRange = true; // false: takes a selection and never shows it
    bool collapsesReselection = false; // a selection set again over itself collapses to its end (GTK 4)
    bool ignoresWrites = false; // takes the write, changes nothing
    bool refusesWrites = false;
    std::function<std::optional<QRect>(TextRange)> bounds;
    std::optional<FieldScroll> scroll; // absent: it holds no scroll bars of its own
    // The objects that object replacement characters of the text stand for, by offset.
    QHash<qsizetype, std::shared_ptr<FakeElement>> embedded;
};
using FakeElementPtr = std::shared_ptr<FakeElement>;

class FakeAccessibility final : public AccessibilityBackend {
public:
    QHash<qint64, FakeElementPtr> focused;
    QList<qint64> prepared;
    bool trusted = true;
    std::chrono::milliseconds timeout { 0 };
    std::function<void(const AccessibilityEvent&)> handler;
    int textReads = 0; // reads of a field's text, whole or around its caret
    qint64 unitsRead = 0; // UTF-16 units of text handed out, by every read of text
    int selectionReads = 0;
    int focusReads = 0; // every read of a field begins with its focus
    int probes = 0;
    bool canProbe = true; // false: like a backend without probes, every field is read in full
    // Applications left alone after a time-out (their focus is refused, except in a read the user asked
    // for), and a turn whose time is spent.
    QSet<qint64> resting;
    bool turnSpent = false;
    quint64 refused = 0;
    // The next so many reads of a focus run out of time (a slow application) and leave the application
    // alone, as the real budget does; counted in timedOut. A read the user asked for that is answered ends
    // the rest.
    int focusTimeOuts = 0;
    quint64 timedOut = 0;
    int userReads = 0; // reads the user asked for, begun so far
    bool inUserRead = false;

    static FakeElement* of(const AXElement& e)
    {
        return const_cast<FakeElement*>(dynamic_cast<const FakeElement*>(e.get()));
    }

    // A field's text whole, with its positions.
    static TextState wholeText(const FakeElement& f)
    {
        TextState whole { f.text.value_or(QString()), f.selection, 0, 0, f.countsCharacters };
        whole.length = whole.end();
        return whole;
    }
    // A range of positions of the field as UTF-16 units of its text (cut to the text), and a length in positions.
    static TextRange unitsOf(const FakeElement& f, TextRange positions)
    {
        const TextState whole = wholeText(f);
        const auto unit
            = [&](qsizetype p) { return whole.indexAt(std::clamp<qsizetype>(p, 0, whole.length)).value_or(0); };
        const qsizetype from = unit(positions.location);
        return { from, unit(positions.end()) - from };
    }
    static qsizetype positionsIn(const FakeElement& f, const QString& text)
    {
        return TextState { text, std::nullopt, 0, 0, f.countsCharacters }.end();
    }

    // What a real application does with a paste: the text goes over the focused field's selection.
    void paste(qint64 pid, const std::optional<QString>& clipboard)
    {
        const auto it = focused.constFind(pid);
        FakeElement* f = it == focused.constEnd() ? nullptr : it->get();
        if (!f || !f->text || !f->selection || !clipboard)
            return;
        const TextRange units = unitsOf(*f, *f->selection);
        f->text->replace(units.location, units.length, *clipboard);
        f->selection = TextRange { f->selection->location + positionsIn(*f, *clipboard), 0 };
    }

    bool isTrusted() const override { return trusted; }
    void enableAccessibility() override { trusted = true; }
    void setTimeout(std::chrono::milliseconds t) override { timeout = t; }
    void prepareProcess(qint64 pid) override { prepared.append(pid); }
    void setEventHandler(std::function<void(const AccessibilityEvent&)> h) override { handler = std::move(h); }
    // An application's text, caret, selection or focus changed (in source, when given).
    void sendEvent(qint64 pid, AccessibilityEvent::Kind kind = AccessibilityEvent::Kind::Text, AXElement source = {})
    {
        if (handler)
            handler({ pid, kind, std::move(source) });
    }

    quint64 refusedCalls() const override { return refused; }
    quint64 timedOutCalls() const override { return timedOut; }
    bool beginRead() override
    {
        refused += turnSpent ? 1 : 0;
        return !turnSpent;
    }
    void beginUserRead() override
    {
        ++userReads;
        inUserRead = true;
    }
    void endRead() override { inUserRead = false; }

    std::optional<AXElement> focusedElement(qint64 pid) override
    {
        ++focusReads;
        if (resting.contains(pid) && !inUserRead) {
            ++refused;
            return std::nullopt;
        }
        if (focusTimeOuts > 0) {
            --focusTimeOuts;
            ++timedOut;
            resting.insert(pid);
            return std::nullopt;
        }
        resting.remove(pid);
        if (auto it = focused.constFind(pid); it != focused.constEnd() && *it)
            return AXElement(*it);
        return std::nullopt;
    }
    std::optional<QString> role(const AXElement& e) override { return of(e)->role; }
    std::optional<AXElement> parent(const AXElement& e) override
    {
        if (auto p = of(e)->parent)
            return AXElement(p);
        return std::nullopt;
    }
    std::optional<qint64> processId(const AXElement&) override { return std::nullopt; }
    std::optional<QRect> frame(const AXElement& e) override { return of(e)->frame; }
    bool isSingleLine(const AXElement& e) override { return of(e)->singleLine; }
    // The frame of the element's outermost ancestor.
    std::optional<QRect> windowFrame(const AXElement& e) override
    {
        const FakeElement* top = of(e)->parent.get();
        while (top && top->parent)
            top = top->parent.get();
        return top ? top->frame : std::nullopt;
    }

    std::optional<FieldScroll> verticalScroll(const AXElement& e) override { return of(e)->scroll; }

    std::optional<FieldProbe> probeField(const AXElement& e) override
    {
        if (!canProbe)
            return std::nullopt;
        ++probes;
        const FakeElement* f = of(e);
        FieldProbe probe;
        probe.focused
            = std::any_of(focused.cbegin(), focused.cend(), [f](const FakeElementPtr& p) { return p.get() == f; });
        probe.caret = f->selection ? f->selection->end() : -1;
        probe.characters = f->text ? wholeText(*f).length : -1;
        probe.selections = f->selection && f->selection->length > 0 ? 1 : 0;
        return probe;
    }
    std::optional<TextState> textState(const AXElement& e) override
    {
        ++textReads;
        const FakeElement* f = of(e);
        if (refusesText(f) || !f->text)
            return std::nullopt;
        unitsRead += f->text->size();
        return wholeText(*f);
    }
    std::optional<TextState> textNearCaret(const AXElement& e, qsizetype before, qsizetype after) override
    {
        ++textReads;
        const FakeElement* f = of(e);
        if (refusesText(f) || !f->text)
            return std::nullopt;
        const qsizetype caret = f->selection ? f->selection->end() : 0;
        std::optional<TextState> near = stretch(*f, { caret - before, before + after });
        near->selectedRange = f->selection;
        return near;
    }
    std::optional<TextState> textBetween(const AXElement& e, TextRange range) override
    {
        const FakeElement* f = of(e);
        if (refusesText(f) || !f->text)
            return std::nullopt;
        return stretch(*f, range);
    }
    std::optional<QString> selectedText(const AXElement& e) override
    {
        ++selectionReads;
        const FakeElement* f = of(e);
        if (!f->text)
            return std::nullopt;
        if (!f->selection)
            return QString();
        const TextRange units = unitsOf(*f, *f->selection);
        unitsRead += units.length;
        return f->text->mid(units.location, units.length);
    }
    std::optional<TextRange> selectedRange(const AXElement& e) override { return of(e)->selection; }
    std::optional<QRect> boundsForRange(const AXElement& e, TextRange r) override
    {
        boundsAsked.append(r);
        const FakeElement* f = of(e);
        return f->bounds ? f->bounds(r) : std::nullopt;
    }
    // A character's rectangle is what bounds() answers for the one-unit range; an offset outside the text
    // is not asked about.
    QList<std::optional<QRect>> characterBounds(const AXElement& e, const QList<qsizetype>& offsets) override
    {
        QList<std::optional<QRect>> out;
        const bool hasText = of(e)->text.has_value();
        const qsizetype length = hasText ? wholeText(*of(e)).length : 0;
        for (qsizetype offset : offsets) {
            const bool inside = hasText && offset >= 0 && offset < length;
            out.append(inside ? boundsForRange(e, { offset, 1 }) : std::nullopt);
        }
        return out;
    }
    std::optional<AXElement> embeddedObject(const AXElement& e, qsizetype offset) override
    {
        if (auto it = of(e)->embedded.constFind(offset); it != of(e)->embedded.constEnd() && *it)
            return AXElement(*it);
        return std::nullopt;
    }
    // Every range whose bounds were asked for, in order.
    QList<TextRange> boundsAsked;
    bool isWritable(const AXElement& e) override { return of(e)->writable; }
    bool setSelectedRange(const AXElement& e, TextRange r) override
    {
        FakeElement* f = of(e);
        if (!f->acceptsRange || !f->text)
            return false;
        if (f->collapsesReselection && f->selection == r)
            f->selection = TextRange { r.end(), 0 };
        else if (f->appliesRange)
            f->selection = r;
        return true;
    }
    bool replaceText(const AXElement& e, TextRange r, const QString& s) override
    {
        FakeElement* f = of(e);
        if (f->refusesWrites || !f->writable || !f->text || r.location < 0 || r.end() > wholeText(*f).length)
            return false;
        if (f->ignoresWrites)
            return true;
        const TextRange units = unitsOf(*f, r);
        f->text->replace(units.location, units.length, s);
        f->selection = TextRange { r.location + positionsIn(*f, s), 0 };
        return true;
    }

private:
    // A field's text is refused while its application is left alone, except in a read the user asked for.
    bool refusesText(const FakeElement* f)
    {
        if (inUserRead || std::none_of(resting.cbegin(), resting.cend(), [&](qint64 pid) {
                return focused.value(pid).get() == f;
            }))
            return false;
        ++refused;
        return true;
    }
    // The text within a range of positions, cut to the text.
    std::optional<TextState> stretch(const FakeElement& f, TextRange positions)
    {
        const TextState whole = wholeText(f);
        const qsizetype from = std::clamp<qsizetype>(positions.location, 0, whole.length);
        const qsizetype to = std::clamp<qsizetype>(positions.end(), from, whole.length);
        const TextRange units = unitsOf(f, { from, to - from });
        unitsRead += units.length;
        return TextState { f.text->mid(units.location, units.length), std::nullopt, from, whole.length,
            f.countsCharacters };
    }
};

class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApp> front;
    std::optional<WindowPlace> window;
    QPoint pointer;
    Qt::MouseButtons buttons;
    Qt::KeyboardModifiers modifiers;
    int beeps = 0;
    bool announcesChanges = false;
    QList<RunningApp> activated; // every application brought to the front, which is then the frontmost
    QHash<qint64, SelectionPaste> selectionPastes; // absent: the paste key

    std::optional<RunningApp> frontmostApplication() const override { return front; }
    bool announcesFrontmostChanges() const override { return announcesChanges; }
    std::optional<WindowPlace> frontmostWindow() const override { return window; }
    QString bundleIDForPid(qint64 pid) const override
    {
        return front && front->pid == pid ? front->bundleID : QString();
    }
    QPoint pointerLocation() const override { return pointer; }
    Qt::MouseButtons pressedMouseButtons() const override { return buttons; }
    Qt::KeyboardModifiers pressedModifiers() const override { return modifiers; }
    void beep() override { ++beeps; }
    SelectionPaste selectionPaste(qint64 pid) const override
    {
        return selectionPastes.value(pid, SelectionPaste::PasteKey);
    }
    void activate(const RunningApp& app) override
    {
        activated.append(app);
        front = app;
    }
};

// The clipboard: its text (as "text/plain") and its other forms. Reads are answered at once, or, while
// holdReads is set, once answerReads() is called (an owner that takes its time). Another application's paste
// is request(): it is given the text at once, or, while a hold waits for that application, once the hold ends.
class FakePasteboard final : public Pasteboard {
public:
    std::optional<QString> value;
    ClipboardContents others; // a picture, rich text
    qint64 count = 0;
    bool holdReads = false;
    std::vector<std::function<void()>> heldReads;
    int reads = 0;

    [[nodiscard]] const std::optional<QString>& string() const { return value; }
    [[nodiscard]] ClipboardContents contents() const
    {
        ClipboardContents all = others;
        if (value)
            all.prepend({ QStringLiteral("text/plain"), value->toUtf8() });
        return all;
    }
    void readString(std::function<void(std::optional<QString>)> done) override
    {
        answer([this, done = std::move(done)] { done(value); });
    }
    void readContents(std::function<void(ClipboardContents)> done) override
    {
        answer([this, done = std::move(done)] { done(contents()); });
    }
    void answerReads()
    {
        for (const std::function<void()>& read : std::exchange(heldReads, {}))
            read();
    }
    void setString(const QString& text) override
    {
        value = text;
        others.clear();
        ++count;
    }
    void setContents(const ClipboardContents& contents) override
    {
        value.reset();
        others.clear();
        for (const ClipboardForm& form : contents) {
            if (form.name == QLatin1String("text/plain"))
                value = QString::fromUtf8(form.data);
            else
                others.append(form);
        }
        ++count;
    }
    qint64 changeCount() const override { return count; }
    std::optional<QString> primary; // what was offered as PRIMARY
    void setPrimaryString(const QString& text) override { primary = text; }
    // Someone else copied something (or an image: no text).
    void userCopies(std::optional<QString> text)
    {
        value = std::move(text);
        others.clear();
        ++count;
    }

    std::optional<qint64> holdFor;
    QHash<qint64, qint64> delivered;
    int deliveryWaits = 0; // awaitDelivery() calls
    void holdNextRequest(qint64 pid, std::function<void()> asked) override
    {
        holdFor = pid;
        m_asked = std::move(asked);
    }
    void endHold() override
    {
        holdFor.reset();
        m_asked = {};
        if (std::function<void()> parked = std::exchange(m_parked, {}))
            parked();
    }
    qint64 deliveries(qint64 pid) const override { return delivered.value(pid); }
    bool awaitDelivery(qint64 pid, qint64 count, std::chrono::milliseconds) override
    {
        ++deliveryWaits;
        return delivered.value(pid) > count;
    }
    // Process `pid` pastes: `took` runs with the text once it is given it.
    void request(qint64 pid, std::function<void(std::optional<QString>)> took = {})
    {
        auto give = [this, pid, took = std::move(took)] {
            ++delivered[pid];
            if (took)
                took(value);
        };
        if (holdFor == pid && !m_parked) {
            m_parked = std::move(give);
            if (std::function<void()> asked = std::exchange(m_asked, {}))
                asked();
            return;
        }
        give();
    }

private:
    void answer(std::function<void()> read)
    {
        ++reads;
        if (holdReads)
            heldReads.push_back(std::move(read));
        else
            read();
    }
    std::function<void()> m_asked;
    std::function<void()> m_parked;
};

class FakeKeys final : public KeySynthesizer {
public:
    // What the clipboard held at each paste, so tests see what was pasted.
    std::function<std::optional<QString>()> clipboard;
    QStringList sent;
    // What the application does with a paste, and with Delete (nothing when absent).
    std::function<void()> onPaste;
    std::function<void()> onDelete;
    bool sendPaste() override
    {
        sent << QStringLiteral("paste:") + (clipboard ? clipboard().value_or(QString()) : QString());
        if (onPaste)
            onPaste();
        return true;
    }
    bool sendCopy() override
    {
        sent << QStringLiteral("copy");
        return true;
    }
    bool sendDelete() override
    {
        sent << QStringLiteral("delete");
        if (onDelete)
            onDelete();
        return true;
    }
};

} // namespace brevanto::test
