#!/usr/bin/python3
# A Qt window with one text field for the accessibility tests, on Qt 6 or (with --qt5) Qt 5.
# Usage: ax_qt_field.py [--qt5] lineedit|textedit|plaintextedit [initial text, or @FILE for a longer one]
# Prints "READY <window id>" once shown. A line "?" on stdin prints "TEXT <JSON string>": the field's
# text as the application itself holds it; "caret" prints "CARET <x> <y> <height>", the caret on the
# screen; "changed" prints "CHANGED <ms>", when the text last changed (milliseconds since the epoch, on
# this machine's clock); "line <n>" puts the caret at the start of line n (counted from 0) of a text edit,
# with that line in the middle of the view, and prints "LINE <n>". Quits when stdin closes.
import json
import os
import sys
import time

os.environ.setdefault("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1")
args = sys.argv[1:]
if args and args[0] == "--qt5":
    args = args[1:]
    from PyQt5.QtCore import QSocketNotifier, QTimer
    from PyQt5.QtGui import QTextCursor
    from PyQt5.QtWidgets import QApplication, QLineEdit, QPlainTextEdit, QTextEdit, QVBoxLayout, QWidget

    End = QTextCursor.End
    Read = QSocketNotifier.Read
else:
    from PyQt6.QtCore import QSocketNotifier, QTimer
    from PyQt6.QtGui import QTextCursor
    from PyQt6.QtWidgets import QApplication, QLineEdit, QPlainTextEdit, QTextEdit, QVBoxLayout, QWidget

    End = QTextCursor.MoveOperation.End
    Read = QSocketNotifier.Type.Read

kind = args[0]
initial = args[1] if len(args) > 1 else ""
if initial.startswith("@"):
    with open(initial[1:], encoding="utf-8") as source:
        initial = source.read()

app = QApplication([sys.argv[0]])
window = QWidget()
window.setWindowTitle("ax test " + kind)
window.resize(600, 300)
window.move(100, 100)
layout = QVBoxLayout(window)
if kind in ("textedit", "plaintextedit"):
    field = QTextEdit() if kind == "textedit" else QPlainTextEdit()
    field.setPlainText(initial)
    field.moveCursor(End)
    contents = field.toPlainText
else:
    field = QLineEdit()
    field.setText(initial)
    contents = field.text
layout.addWidget(field)
last_change = [time.time()]
field.textChanged.connect(lambda *_: last_change.__setitem__(0, time.time()))
window.show()
field.setFocus()

notifier = QSocketNotifier(sys.stdin.fileno(), Read)


def on_stdin():
    line = sys.stdin.readline()
    if line == "":
        app.quit()
    elif line.strip() == "?":
        print("TEXT " + json.dumps(contents()), flush=True)
    elif line.strip() == "caret":
        rect = field.cursorRect()
        widget = field.viewport() if hasattr(field, "viewport") else field
        at = widget.mapToGlobal(rect.topLeft())
        print("CARET %d %d %d" % (at.x(), at.y(), rect.height()), flush=True)
    elif line.strip() == "changed":
        print("CHANGED %d" % round(last_change[0] * 1000), flush=True)
    elif line.startswith("line ") and hasattr(field, "document"):
        number = int(line.split()[1])
        cursor = QTextCursor(field.document().findBlockByNumber(number))
        field.setTextCursor(cursor)
        field.centerCursor() if hasattr(field, "centerCursor") else field.ensureCursorVisible()
        print("LINE %d" % number, flush=True)


notifier.activated.connect(on_stdin)
QTimer.singleShot(300, lambda: print("READY %d" % int(window.winId()), flush=True))
app.exec() if hasattr(app, "exec") else app.exec_()
