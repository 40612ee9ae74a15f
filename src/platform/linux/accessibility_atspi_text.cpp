#include "platform/linux/accessibility_atspi_text.h"

#include "platform/linux/accessibility_atspi_element.h"
#include "platform/linux/accessibility_atspi_offsets.h"
#include "platform/linux/accessibility_atspi_probe.h"

#include <dbus/dbus.h>

#include <algorithm>

namespace brevanto {

using namespace Atspi;

qsizetype AtspiTextField::positions() const
{
    return utf16 ? value.size() : qsizetype(BusOffsets::toCodePoints(value, value.size()));
}

AtspiTextFields::AtspiTextFields(AtspiCalls& calls) : m_calls(calls)
{ }

std::optional<QString> AtspiTextFields::fullText(AtspiAccessible* accessible, AtspiText* text)
{
    std::optional<QString> whole
        = takeString(m_calls.ask(accessible, [text](GError** e) { return atspi_text_get_text(text, 0, -1, e); }));
    if (!whole || !whole->isEmpty())
        return whole;
    // Some toolkits answer an end offset of -1 with nothing at all: an empty answer is checked against the
    // field's length, and a field that holds text is read up to that length.
    const std::optional<gint> count
        = m_calls.ask(accessible, [text](GError** e) { return atspi_text_get_character_count(text, e); });
    if (!count || *count <= 0)
        return whole;
    return takeString(
        m_calls.ask(accessible, [text, count](GError** e) { return atspi_text_get_text(text, 0, *count, e); }));
}

std::optional<gint> AtspiTextFields::characterCount(AtspiAccessible* accessible, AtspiText* text)
{
    return m_calls.ask(accessible, [text](GError** e) { return atspi_text_get_character_count(text, e); });
}

std::optional<TextState> AtspiTextFields::stretch(
    AtspiAccessible* accessible, AtspiText* text, gint from, gint to, gint count)
{
    // A toolkit that counts UTF-16 units answers a question that cuts a character beyond the Basic Multilingual
    // Plane in two with a "?" for each half. The stretch is asked one position wider at either end, and a
    // character cut by an end is kept whole there.
    const gint wideFrom = to > from && from > 0 ? from - 1 : from;
    const gint wideTo = to > from && to < count ? to + 1 : to;
    std::optional<QString> value = QString();
    if (wideTo > wideFrom)
        value = takeString(m_calls.ask(accessible,
            [text, wideFrom, wideTo](GError** e) { return atspi_text_get_text(text, wideFrom, wideTo, e); }));
    if (!value)
        return std::nullopt;
    const bool headAdded = wideFrom < from;
    const bool tailAdded = wideTo > to;
    TextState state;
    state.start = from;
    state.length = count;
    if (padsText(accessible, *value, wideTo >= count)) {
        // Its positions count characters of the padded text: no character is ever cut.
        BusOffsets::dropCharacters(*value, headAdded ? 1 : 0, tailAdded ? 1 : 0);
        state.text = BusOffsets::withoutPadding(*value);
        // A stretch that begins just after a character beyond the Basic Multilingual Plane begins with its
        // padding, which stands for the character's second UTF-16 unit.
        if (from > 0 && state.text.startsWith(QChar(0xFEFF))) {
            state.text.remove(0, 1);
            state.start = from + 1;
        }
        return state;
    }
    state.countsCharacters = !countsUtf16(accessible, text, *value, wideTo - wideFrom);
    if (state.countsCharacters) {
        BusOffsets::dropCharacters(*value, headAdded ? 1 : 0, tailAdded ? 1 : 0);
    } else {
        // The unit added at an end belongs to the stretch only as the other half of a character cut there.
        const bool headKept = headAdded && BusOffsets::startsWithPair(*value);
        const bool tailKept = tailAdded && BusOffsets::endsWithPair(*value);
        value->chop(tailAdded && !tailKept ? 1 : 0);
        value->remove(0, headAdded && !headKept ? 1 : 0);
        if (headKept)
            state.start = wideFrom;
    }
    state.text = std::move(*value);
    return state;
}

std::optional<std::pair<gint, gint>> AtspiTextFields::firstSelection(AtspiAccessible* accessible, AtspiText* text)
{
    AtspiRange* range = m_calls.ask(accessible, [text](GError** e) { return atspi_text_get_selection(text, 0, e); });
    if (!range)
        return std::nullopt;
    const std::pair<gint, gint> out { std::min(range->start_offset, range->end_offset),
        std::max(range->start_offset, range->end_offset) };
    g_free(range);
    return out.first >= 0 && out.second > out.first ? std::optional(out) : std::nullopt;
}

std::optional<std::pair<gint, gint>> AtspiTextFields::selectionOrCaret(AtspiAccessible* accessible, AtspiText* text)
{
    const std::optional<gint> count
        = m_calls.ask(accessible, [text](GError** e) { return atspi_text_get_n_selections(text, e); });
    if (count && *count > 0) {
        if (const auto selection = firstSelection(accessible, text))
            return selection;
    }
    const std::optional<gint> caret
        = m_calls.ask(accessible, [text](GError** e) { return atspi_text_get_caret_offset(text, e); });
    if (!caret || *caret < 0)
        return std::nullopt;
    return std::make_pair(*caret, *caret);
}

bool AtspiTextFields::select(AtspiAccessible* a, AtspiText* text, std::pair<gint, gint> range)
{
    const auto [start, end] = range;
    const std::optional<gint> count
        = m_calls.ask(a, [text](GError** e) { return atspi_text_get_n_selections(text, e); });
    std::optional<gboolean> ok;
    if (end == start) {
        if (count && *count > 0)
            (void)m_calls.ask(a, [text](GError** e) { return atspi_text_remove_selection(text, 0, e); });
        ok = m_calls.ask(a, [text, start](GError** e) { return atspi_text_set_caret_offset(text, start, e); });
    } else if (count && *count > 0) {
        ok = m_calls.ask(a, [=](GError** e) { return atspi_text_set_selection(text, 0, start, end, e); });
    } else {
        ok = addSelectionUnanswered(a, start, end);
    }
    return ok && *ok;
}

// Some toolkits make a new selection and never answer the request, so that waiting for the answer would
// run out the time-out and leave the application alone as one that stopped answering. The request is
// sent without waiting: the selection read back tells whether it took (messages to an application are
// handled in the order they were sent).
bool AtspiTextFields::addSelectionUnanswered(AtspiAccessible* accessible, gint start, gint end)
{
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    if (!object->app || !object->app->bus || !object->path || !m_calls.budget.mayCall(busOf(accessible)))
        return false;
    DBusMessage* message = questionFor(object, "org.a11y.atspi.Text", "AddSelection");
    if (!message)
        return false;
    const dbus_int32_t from = start;
    const dbus_int32_t to = end;
    bool sent = dbus_message_append_args(message, DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to, DBUS_TYPE_INVALID);
    if (sent) {
        dbus_message_set_no_reply(message, TRUE);
        sent = dbus_connection_send(object->app->bus, message, nullptr);
        dbus_connection_flush(object->app->bus);
    }
    dbus_message_unref(message);
    return sent;
}

// The bus defines offsets as code points, but some toolkits count UTF-16 units. The two differ only
// for text beyond the Basic Multilingual Plane; such a text, read over a known number of positions, tells
// which one the application uses.
bool AtspiTextFields::countsUtf16(
    AtspiAccessible* accessible, AtspiText* text, const QString& value, std::optional<qint64> positions)
{
    const QString bus = busOf(accessible);
    if (auto it = m_utf16ByBus.constFind(bus); it != m_utf16ByBus.constEnd())
        return *it;
    const qint64 codePoints = BusOffsets::toCodePoints(value, value.size());
    if (codePoints == value.size())
        return false;
    if (!positions)
        positions = characterCount(accessible, text);
    if (!positions || (*positions != value.size() && *positions != codePoints))
        return false;
    const bool utf16 = *positions == value.size();
    m_utf16ByBus.insert(bus, utf16);
    return utf16;
}

// Whether the application pads its text (m_paddedByBus), decided by the first text with a character beyond
// the Basic Multilingual Plane it gives.
bool AtspiTextFields::padsText(AtspiAccessible* accessible, const QString& value, bool endsText)
{
    const QString bus = busOf(accessible);
    if (auto it = m_paddedByBus.constFind(bus); it != m_paddedByBus.constEnd())
        return *it;
    const std::optional<bool> padded = BusOffsets::padsWideCharacters(value, endsText);
    if (padded)
        m_paddedByBus.insert(bus, *padded);
    return padded.value_or(false);
}

bool AtspiTextFields::isQt(AtspiAccessible* accessible)
{
    const QString bus = busOf(accessible);
    if (auto it = m_qtByBus.constFind(bus); it != m_qtByBus.constEnd())
        return *it;
    // The toolkit is a property of the application's root object.
    const Owned<AtspiAccessible> app(
        m_calls.ask(accessible, [accessible](GError** e) { return atspi_accessible_get_application(accessible, e); }));
    if (!app)
        return false;
    AtspiAccessible* root = app.get();
    const std::optional<QString> name
        = takeString(m_calls.ask(root, [root](GError** e) { return atspi_accessible_get_toolkit_name(root, e); }));
    const bool qt = name && name->compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0;
    if (name)
        m_qtByBus.insert(bus, qt);
    return qt;
}

std::optional<AtspiTextField> AtspiTextFields::readField(const AXElement& element)
{
    AtspiTextField field;
    field.accessible = usable(m_calls, element);
    if (!field.accessible)
        return std::nullopt;
    field.text = textOf(m_calls, field.accessible);
    if (!field.text)
        return std::nullopt;
    std::optional<QString> value = fullText(field.accessible, field.text.get());
    if (!value)
        return std::nullopt;
    field.value = std::move(*value);
    if (padsText(field.accessible, field.value, true)) {
        // The padding is not the user's text, and the offsets count UTF-16 units of the text without it.
        field.value = BusOffsets::withoutPadding(field.value);
        field.utf16 = true;
    } else {
        field.utf16 = countsUtf16(field.accessible, field.text.get(), field.value, std::nullopt);
    }
    return field;
}

// Some applications take a selection in code points, as the bus defines, but report it converted from
// UTF-16 units to code points twice: before its end, each character beyond the Basic Multilingual Plane
// counts once more, and an end that the second conversion would split inside such a character is not
// reported at all (their caret, though, is right). The selection asked shows there as that report with
// the caret at one of its ends; an application that took the offsets for UTF-16 units instead would
// report the same range with its caret elsewhere.
std::optional<TextRange> AtspiTextFields::askedSelectionShows(const QString& fieldId, const AtspiTextField& field)
{
    if (m_selectionAsked && m_calls.scheduler.now() - m_selectionAsked->at > kSelectionAskedFor)
        m_selectionAsked.reset();
    if (!m_selectionAsked || m_selectionAsked->field != fieldId)
        return std::nullopt;
    const SelectionAsked& asked = *m_selectionAsked;
    AtspiAccessible* a = field.accessible;
    AtspiText* text = field.text.get();
    const std::optional<gint> count
        = m_calls.ask(a, [text](GError** e) { return atspi_text_get_n_selections(text, e); });
    const std::optional<gint> caret
        = m_calls.ask(a, [text](GError** e) { return atspi_text_get_caret_offset(text, e); });
    if (!count || *count < 1 || !caret || (*caret != asked.wanted.first && *caret != asked.wanted.second))
        return std::nullopt;
    std::optional<std::pair<gint, gint>> reported;
    if (AtspiRange* r = m_calls.ask(a, [text](GError** e) { return atspi_text_get_selection(text, 0, e); })) {
        if (r->end_offset > r->start_offset && r->start_offset >= 0)
            reported = std::pair(r->start_offset, r->end_offset);
        g_free(r);
    }
    const auto twice = [&field](gint offset) -> std::optional<gint> {
        const QString& v = field.value;
        if (offset < 0 || offset > v.size() || (offset > 0 && offset < v.size() && v.at(offset).isLowSurrogate()))
            return std::nullopt;
        return gint(BusOffsets::toCodePoints(v, offset));
    };
    const std::optional<gint> start = twice(asked.wanted.first);
    const std::optional<gint> end = twice(asked.wanted.second);
    const bool shows = (start && end) ? reported == std::pair(*start, *end) : !reported;
    return shows ? std::optional<TextRange>(TextRange { asked.wanted.first, asked.wanted.second - asked.wanted.first })
                 : std::nullopt;
}

std::optional<TextState> AtspiTextFields::textState(const AXElement& element)
{
    const std::optional<AtspiTextField> field = readField(element);
    if (!field)
        return std::nullopt;
    TextState state { field->value, std::nullopt, 0, field->positions(), !field->utf16 };
    if (const auto range = selectionOrCaret(field->accessible, field->text.get()))
        state.selectedRange = TextRange { range->first, range->second - range->first };
    if (const std::optional<TextRange> asked = askedSelectionShows(element->identity(), *field))
        state.selectedRange = asked;
    return state;
}

std::optional<TextState> AtspiTextFields::textNearCaret(const AXElement& element, qsizetype before, qsizetype after)
{
    AtspiAccessible* a = usable(m_calls, element);
    const Owned<AtspiText> text = a ? textOf(m_calls, a) : nullptr;
    if (!text)
        return std::nullopt;
    // The caret, the length and the number of selections, in one round trip where the application answers
    // in time for that.
    std::optional<std::pair<gint, gint>> range;
    std::optional<gint> count;
    if (const std::optional<FieldProbe> facts = probeField(m_calls, a)) {
        count = gint(facts->characters);
        if (facts->selections > 0)
            range = firstSelection(a, text.get());
        if (!range && facts->caret >= 0)
            range = std::pair(gint(facts->caret), gint(facts->caret));
    } else {
        range = selectionOrCaret(a, text.get());
        count = characterCount(a, text.get());
    }
    if (!count)
        return std::nullopt;
    const qint64 caret = range ? range->second : 0;
    const gint from = gint(std::clamp<qint64>(caret - before, 0, std::max(*count, 0)));
    const gint to = gint(std::clamp<qint64>(caret + after, from, std::max(*count, from)));
    std::optional<TextState> state = stretch(a, text.get(), from, to, *count);
    if (state && range)
        state->selectedRange = TextRange { range->first, range->second - range->first };
    return state;
}

std::optional<TextState> AtspiTextFields::textBetween(const AXElement& element, TextRange range)
{
    AtspiAccessible* a = usable(m_calls, element);
    const Owned<AtspiText> text = a ? textOf(m_calls, a) : nullptr;
    const std::optional<gint> count = text ? characterCount(a, text.get()) : std::nullopt;
    if (!count)
        return std::nullopt;
    const gint from = gint(std::clamp<qint64>(range.location, 0, std::max(*count, 0)));
    const gint to = gint(std::clamp<qint64>(range.end(), from, std::max(*count, from)));
    return stretch(a, text.get(), from, to, *count);
}

std::optional<TextRange> AtspiTextFields::selectedRange(const AXElement& element)
{
    AtspiAccessible* a = usable(m_calls, element);
    const Owned<AtspiText> text = a ? textOf(m_calls, a) : nullptr;
    const auto range = text ? selectionOrCaret(a, text.get()) : std::nullopt;
    if (!range)
        return std::nullopt;
    return TextRange { range->first, range->second - range->first };
}

std::optional<QString> AtspiTextFields::selectedText(const AXElement& element)
{
    AtspiAccessible* a = usable(m_calls, element);
    const Owned<AtspiText> text = a ? textOf(m_calls, a) : nullptr;
    if (!text)
        return std::nullopt;
    // Without a selection nothing more is asked.
    const std::optional<gint> count
        = m_calls.ask(a, [&text](GError** e) { return atspi_text_get_n_selections(text.get(), e); });
    const auto range = count && *count > 0 ? firstSelection(a, text.get()) : std::nullopt;
    if (!range)
        return QString();
    std::optional<QString> selected = takeString(m_calls.ask(
        a, [&text, &range](GError** e) { return atspi_text_get_text(text.get(), range->first, range->second, e); }));
    if (selected && padsText(a, *selected, false))
        selected = BusOffsets::withoutPadding(*selected);
    return selected;
}

bool AtspiTextFields::setSelectedRange(const AXElement& element, TextRange range)
{
    m_selectionAsked.reset();
    const std::optional<AtspiTextField> field = readField(element);
    if (!field || !field->holds(range))
        return false;
    const std::pair<gint, gint> wanted { gint(range.location), gint(range.end()) };
    if (!field->utf16 && BusOffsets::toUtf16(field->value, wanted.second) != wanted.second)
        m_selectionAsked = SelectionAsked { element->identity(), m_calls.scheduler.now(), wanted };
    return select(field->accessible, field->text.get(), wanted);
}

bool AtspiTextFields::replaceText(const AXElement& element, TextRange range, const QString& replacement)
{
    AtspiAccessible* a = usable(m_calls, element);
    if (!a || !hasState(m_calls, a, ATSPI_STATE_EDITABLE))
        return false;
    const Owned<AtspiEditableText> editable(
        m_calls.ask(a, [a](GError**) { return atspi_accessible_get_editable_text_iface(a); }));
    const std::optional<AtspiTextField> field = editable ? readField(element) : std::nullopt;
    if (!field || !field->holds(range))
        return false;
    AtspiEditableText* edit = editable.get();
    const gint start = gint(range.location);
    const gint end = gint(range.end());
    if (end > start) {
        const std::optional<gboolean> deleted
            = m_calls.ask(a, [=](GError** e) { return atspi_editable_text_delete_text(edit, start, end, e); });
        if (!deleted || !*deleted)
            return false;
    }
    // The length that goes with the text is read differently by each toolkit: GTK counts UTF-8 bytes,
    // while Qt's bridge cuts or pads the string to that many UTF-16 units (padding with NUL characters).
    const QByteArray utf8 = replacement.toUtf8();
    const gint length = isQt(a) ? gint(replacement.size()) : gint(utf8.size());
    const std::optional<gboolean> inserted = m_calls.ask(
        a, [&](GError** e) { return atspi_editable_text_insert_text(edit, start, utf8.constData(), length, e); });
    if (!inserted || !*inserted)
        return false;
    // The caret follows the inserted text, as when typing it.
    const gint caret = start + gint(field->utf16 ? replacement.size() : replacement.toUcs4().size());
    AtspiText* text = field->text.get();
    (void)m_calls.ask(a, [text, caret](GError** e) { return atspi_text_set_caret_offset(text, caret, e); });
    return true;
}

} // namespace brevanto
