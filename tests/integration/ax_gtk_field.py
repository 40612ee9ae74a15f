#!/usr/bin/python3
# A GTK 3 window with one text field for the accessibility tests.
# Usage: ax_gtk_field.py [--slow=MS] [--lines=N] entry|password|textview [initial text]
# --slow=MS: the application's main loop sleeps MS ms on every turn, so that each accessibility call (each
# message it handles) waits about that long for its answer, as in an application busy with its own work.
# --lines=N: the field starts with N lines of about 60 characters before the initial text (a long document,
# the caret on its last line).
# Prints "READY <window id>" once the field is shown and focused. A line "?" on stdin prints
# "TEXT <JSON string>": the field's text as the application itself holds it; "caret" prints
# "CARET <x> <y> <height>", the caret on the screen. Quits when stdin closes.
import json
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401

GLib.set_prgname("brevanto-gtk-field")
slow_ms = 0
lines = 0
while len(sys.argv) > 1 and sys.argv[1].startswith("--"):
    option = sys.argv.pop(1)
    if option.startswith("--slow="):
        slow_ms = int(option[len("--slow="):])
    elif option.startswith("--lines="):
        lines = int(option[len("--lines="):])
kind = sys.argv[1]
initial = sys.argv[2] if len(sys.argv) > 2 else ""
if lines > 0:
    initial = "".join("Line %05d of a long document, with a few words to translate.\n" % n
                      for n in range(lines)) + initial

window = Gtk.Window(title="ax test " + kind)
window.set_default_size(600, 300)
window.move(100, 100)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
window.add(box)
box.pack_start(Gtk.Label(label="field"), False, False, 0)

if kind == "textview":
    field = Gtk.TextView()
    buffer = field.get_buffer()
    buffer.set_text(initial)
    buffer.place_cursor(buffer.get_end_iter())
    if lines > 0:
        # A long document scrolls, as in an editor, rather than growing its window.
        scrolled = Gtk.ScrolledWindow()
        scrolled.add(field)
        box.pack_start(scrolled, True, True, 0)
    else:
        box.pack_start(field, True, True, 0)
else:
    field = Gtk.Entry()
    field.set_text(initial)
    if kind == "password":
        field.set_visibility(False)
    box.pack_start(field, False, False, 0)

window.connect("destroy", Gtk.main_quit)
window.show_all()
field.grab_focus()
if kind != "textview":
    field.set_position(-1)


def announce():
    if lines > 0:
        field.scroll_to_mark(buffer.get_insert(), 0.0, False, 0.0, 0.0)
    print("READY %d" % window.get_window().get_xid(), flush=True)
    return False


def contents():
    if kind == "textview":
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
    return field.get_text()


def on_stdin(channel, condition):
    line = channel.readline()
    if line == "":
        Gtk.main_quit()
        return False
    if line.strip() == "?":
        print("TEXT " + json.dumps(contents()), flush=True)
    elif line.strip() == "caret":
        print("CARET %d %d %d" % caret(), flush=True)
    return True


def caret():
    if kind == "textview":
        rect = field.get_iter_location(buffer.get_iter_at_mark(buffer.get_insert()))
        x, y = field.buffer_to_window_coords(Gtk.TextWindowType.TEXT, rect.x, rect.y)
        _, ox, oy = field.get_window(Gtk.TextWindowType.TEXT).get_origin()
        return ox + x, oy + y, rect.height
    _, ox, oy = field.get_window().get_origin()
    alloc = field.get_allocation()
    return ox + alloc.x, oy + alloc.y, alloc.height


def busy():
    time.sleep(slow_ms / 1000.0)
    return True


GLib.timeout_add(200, announce)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
if slow_ms > 0:
    # The lowest priority: every message and input event waits for the sleep in progress, one per turn.
    GLib.idle_add(busy)
Gtk.main()
