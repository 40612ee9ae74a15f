#!/usr/bin/python3
# A Qt window with one text field for the accessibility tests.
# Usage: ax_qt_field.py lineedit|textedit [initial text]
# Prints "READY <window id>" once shown; quits when stdin closes.
import os
import sys

os.environ.setdefault("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1")
from PyQt6.QtCore import QSocketNotifier, QTimer  # noqa: E402
from PyQt6.QtGui import QTextCursor  # noqa: E402
from PyQt6.QtWidgets import QApplication, QLineEdit, QTextEdit, QVBoxLayout, QWidget  # noqa: E402

kind = sys.argv[1]
initial = sys.argv[2] if len(sys.argv) > 2 else ""

app = QApplication([sys.argv[0]])
window = QWidget()
window.setWindowTitle("ax test " + kind)
window.resize(600, 300)
window.move(100, 100)
layout = QVBoxLayout(window)
if kind == "textedit":
    field = QTextEdit()
    field.setPlainText(initial)
    field.moveCursor(QTextCursor.MoveOperation.End)
else:
    field = QLineEdit()
    field.setText(initial)
layout.addWidget(field)
window.show()
field.setFocus()

notifier = QSocketNotifier(sys.stdin.fileno(), QSocketNotifier.Type.Read)


def on_stdin():
    if sys.stdin.readline() == "":
        app.quit()


notifier.activated.connect(on_stdin)
QTimer.singleShot(300, lambda: print("READY %d" % int(window.winId()), flush=True))
app.exec()
