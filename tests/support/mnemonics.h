#pragma once
// Texts that a widget would take "&" in as the mark of a keyboard mnemonic, showing it as an underline.

#include <QAbstractButton>
#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace brevanto::test {

// The texts under `root` that carry a mnemonic: those of buttons, actions and labels with a buddy. Brevanto
// sets no mnemonics, so each text found here shows an "&" of its own as an underline.
inline QStringList mnemonicTexts(const QWidget& root)
{
    QStringList out;
    const auto check = [&out](const QString& text) {
        if (!QKeySequence::mnemonic(text).isEmpty())
            out << text;
    };
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>())
        check(button->text());
    for (const QAction* action : root.findChildren<QAction*>())
        check(action->text());
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->buddy())
            check(label->text());
    return out;
}

} // namespace brevanto::test
