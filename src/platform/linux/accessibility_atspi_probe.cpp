#include "platform/linux/accessibility_atspi_probe.h"

#include "platform/linux/accessibility_atspi_element.h"

#include <QElapsedTimer>

#include <dbus/dbus.h>

#include <algorithm>
#include <array>

namespace brevanto::Atspi {

namespace {

// A question for one property of the object's text interface.
DBusMessage* textPropertyFor(const AtspiObject* object, const char* property)
{
    DBusMessage* message = questionFor(object, DBUS_INTERFACE_PROPERTIES, "Get");
    const char* interface = "org.a11y.atspi.Text";
    if (message
        && !dbus_message_append_args(
            message, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID)) {
        dbus_message_unref(message);
        return nullptr;
    }
    return message;
}

// Sends every question before it waits for the first answer, so that all of them cost one round trip.
// Takes the questions; the answers (null for a question that failed or got no answer in time) are the
// caller's to unref.
template<size_t N>
std::array<DBusMessage*, N> askAtOnce(DBusConnection* connection, std::array<DBusMessage*, N> questions, int timeoutMs)
{
    std::array<DBusPendingCall*, N> pending {};
    for (size_t i = 0; i < N; ++i) {
        if (questions[i] && !dbus_connection_send_with_reply(connection, questions[i], &pending[i], timeoutMs))
            pending[i] = nullptr;
        if (questions[i])
            dbus_message_unref(questions[i]);
    }
    std::array<DBusMessage*, N> answers {};
    for (size_t i = 0; i < N; ++i) {
        if (!pending[i])
            continue;
        dbus_pending_call_block(pending[i]);
        answers[i] = dbus_pending_call_steal_reply(pending[i]);
        dbus_pending_call_unref(pending[i]);
    }
    return answers;
}

// The answer's first argument when it is an integer, plain or in a variant (a property's value).
std::optional<qint64> integerIn(DBusMessage* answer)
{
    DBusMessageIter outer;
    if (!answer || dbus_message_get_type(answer) != DBUS_MESSAGE_TYPE_METHOD_RETURN
        || !dbus_message_iter_init(answer, &outer))
        return std::nullopt;
    DBusMessageIter inner;
    DBusMessageIter* value = &outer;
    if (dbus_message_iter_get_arg_type(&outer) == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(&outer, &inner);
        value = &inner;
    }
    if (dbus_message_iter_get_arg_type(value) != DBUS_TYPE_INT32)
        return std::nullopt;
    dbus_int32_t number = 0;
    dbus_message_iter_get_basic(value, &number);
    return number;
}

// Whether a state set answer (an array of 32-bit words, state n at bit n % 32 of word n / 32) holds the
// state; absent for anything else, or for an empty set (every live object has some state).
std::optional<bool> stateIn(DBusMessage* answer, AtspiStateType state)
{
    DBusMessageIter outer;
    if (!answer || dbus_message_get_type(answer) != DBUS_MESSAGE_TYPE_METHOD_RETURN
        || !dbus_message_iter_init(answer, &outer) || dbus_message_iter_get_arg_type(&outer) != DBUS_TYPE_ARRAY
        || dbus_message_iter_get_element_type(&outer) != DBUS_TYPE_UINT32)
        return std::nullopt;
    DBusMessageIter words;
    dbus_message_iter_recurse(&outer, &words);
    const dbus_uint32_t* word = nullptr;
    int count = 0;
    dbus_message_iter_get_fixed_array(&words, &word, &count);
    const int index = int(state) / 32;
    if (count == 0 || !std::any_of(word, word + count, [](dbus_uint32_t w) { return w != 0; }))
        return std::nullopt;
    return index < count && ((word[index] >> (int(state) % 32)) & 1u) != 0;
}

} // namespace

std::optional<FieldProbe> probeField(AtspiCalls& calls, AtspiAccessible* accessible)
{
    const AtspiObject* object = ATSPI_OBJECT(accessible);
    const QString app = busOf(accessible);
    if (!object->app || !object->app->bus || !object->path || !calls.answersProbesInTime(app)
        || !textOf(calls, accessible) || !calls.budget.mayCall(app))
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    const std::array<DBusMessage*, 4> answers = askAtOnce<4>(object->app->bus,
        { questionFor(object, "org.a11y.atspi.Accessible", "GetState"), textPropertyFor(object, "CaretOffset"),
            textPropertyFor(object, "CharacterCount"), questionFor(object, "org.a11y.atspi.Text", "GetNSelections") },
        calls.timeout.count() > 0 ? int(calls.timeout.count()) : DBUS_TIMEOUT_USE_DEFAULT);
    const std::optional<bool> focused = stateIn(answers[0], ATSPI_STATE_FOCUSED);
    const std::optional<qint64> caret = integerIn(answers[1]);
    const std::optional<qint64> characters = integerIn(answers[2]);
    const std::optional<qint64> selections = integerIn(answers[3]);
    for (DBusMessage* answer : answers) {
        if (answer)
            dbus_message_unref(answer);
    }
    // All four answers share one time-out, so a slow application can answer the first and not the last
    // in time: only a first answer that did not come counts as a call that failed (and may send the
    // application to rest); a probe missing any answer is read in full instead.
    calls.charge(app, timer, !focused);
    if (!focused || !caret || !characters || !selections)
        return std::nullopt;
    return FieldProbe { *focused, *caret, *characters, *selections };
}

} // namespace brevanto::Atspi
