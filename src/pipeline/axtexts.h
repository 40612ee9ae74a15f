#pragma once

#include <QString>

// Every text of the accessibility layer: the one-line reasons of a refused read and its log lines.
namespace brevanto::AXTexts {

inline QString noFrontmostApp()
{
    return QStringLiteral("no frontmost app");
}
inline QString selfFrontmost()
{
    return QStringLiteral("Brevanto itself is frontmost");
}
inline QString ignored(const QString& id)
{
    return id + QStringLiteral(" is on the ignore list");
}
inline QString turnedOff(const QString& id)
{
    return id + QStringLiteral(" is turned off in the Apps settings");
}
inline QString noFocusedElement(const QString& id)
{
    return id + QStringLiteral(": no focused element");
}
inline QString passwordField(const QString& id)
{
    return id + QStringLiteral(": password field");
}
inline QString listRename(const QString& id)
{
    return id + QStringLiteral(": renaming an item in a list");
}
inline QString noTextValue(const QString& id, const QString& role)
{
    return id + QStringLiteral(": focused ") + role + QStringLiteral(" has no text value");
}
inline QString noCaret(const QString& id, const QString& role)
{
    return id + QStringLiteral(": focused ") + role + QStringLiteral(" has no caret position");
}

inline QString prepared(qint64 pid, const QString& id)
{
    return QStringLiteral("ax: prepared process %1 (%2)").arg(pid).arg(id);
}
inline QString preparedBrowser(qint64 pid, const QString& id)
{
    return prepared(pid, id) + QStringLiteral("; this browser is readable only when started with accessibility on");
}
inline QString shortcutDropped()
{
    return QStringLiteral("ax: synthetic shortcut not sent: modifier keys or a hot key still held");
}
inline QString selectionBubble(
    const QString& choice, const QString& reported, const QString& field, const QString& mouse)
{
    return QStringLiteral("selection bubble at ") + choice + QStringLiteral(": reported ") + reported
        + QStringLiteral(", field ") + field + QStringLiteral(", mouse ") + mouse;
}

} // namespace brevanto::AXTexts
