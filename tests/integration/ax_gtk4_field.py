#!/usr/bin/python3
# A GTK 4 window with one text field for the accessibility tests, beside ax_gtk_field.py (GTK 3).
# Usage: ax_gtk4_field.py entry|fillingentry|textview [initial text] (fillingentry: the window's only child,
# as tall as the window, its line in the middle)
# Prints "READY <window id>" once the field is shown and focused. A line "?" on stdin prints
# "TEXT <JSON string>": the field's text as the application itself holds it; "caret" prints
# "CARET <x> <y> <height>", the caret on the screen. Quits when stdin closes.
import json
import os
import subprocess
import sys
import threading

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("GdkX11", "4.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402



def quiet_screen_coordinate_warnings():
    # GTK 4 on X11 warns on every extents query made in screen coordinates, which is what the tests ask;
    # hundreds of those lines would bury the test's own output. Everything else it writes passes through.
    original = os.dup(2)
    read_end, write_end = os.pipe()
    os.dup2(write_end, 2)
    os.close(write_end)

    def pump():
        pending = b""
        with os.fdopen(read_end, "rb", buffering=0) as source:
            while chunk := source.read(4096):
                pending += chunk
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    if b"Screen coordinates not supported" not in line and line.strip():
                        os.write(original, line + b"\n")
        if pending:
            os.write(original, pending)

    threading.Thread(target=pump, daemon=True).start()


quiet_screen_coordinate_warnings()
GLib.set_prgname("brevanto-gtk4-field")
kind = sys.argv[1]
initial = sys.argv[2] if len(sys.argv) > 2 else ""

loop = GLib.MainLoop()
Gtk.init()

window = Gtk.Window(title="ax test gtk4 " + kind)
window.set_default_size(600, 300)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
box.append(Gtk.Label(label="field"))

if kind == "textview":
    field = Gtk.TextView()
    field.set_vexpand(True)
    buffer = field.get_buffer()
    buffer.set_text(initial)
    buffer.place_cursor(buffer.get_end_iter())
else:
    field = Gtk.Entry()
    field.set_text(initial)
if kind == "fillingentry":
    window.set_child(field)
else:
    window.set_child(box)
    box.append(field)

window.connect("close-request", lambda *_: loop.quit() or False)
window.present()
field.grab_focus()
if kind != "textview":
    field.set_position(-1)


def xid():
    return GdkX11.X11Surface.get_xid(window.get_surface())


def window_origin():
    # GTK 4 does not know where its window is on the screen: the X server does.
    out = subprocess.run(["xwininfo", "-id", str(xid())], capture_output=True, text=True).stdout
    values = {}
    for line in out.splitlines():
        if ":" in line:
            name, _, value = line.strip().partition(":")
            values[name] = value.strip()
    return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])


def announce():
    if not field.get_mapped() or not window.get_surface():
        return True
    print("READY %d" % xid(), flush=True)
    return False


def contents():
    if kind == "textview":
        return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
    return field.get_text()


def caret():
    ox, oy = window_origin()
    # The window's widget coordinates start inside its surface by the surface's own margin (shadows).
    sx, sy = window.get_surface_transform()
    if kind == "textview":
        rect = field.get_iter_location(buffer.get_iter_at_mark(buffer.get_insert()))
        x, y = field.buffer_to_window_coords(Gtk.TextWindowType.WIDGET, rect.x, rect.y)
        height = rect.height
    else:
        # The line inside the entry, where its text is drawn.
        text = field.get_delegate()
        strong, _ = text.compute_cursor_extents(text.get_position())
        x, y = text.translate_coordinates(field, strong.get_x(), strong.get_y())
        height = strong.get_height()
    wx, wy = field.translate_coordinates(window, x, y)
    return int(ox + sx + wx), int(oy + sy + wy), height


def on_stdin(channel, condition):
    line = channel.readline()
    if line == "":
        loop.quit()
        return False
    if line.strip() == "?":
        print("TEXT " + json.dumps(contents()), flush=True)
    elif line.strip() == "caret":
        print("CARET %d %d %d" % caret(), flush=True)
    return True


GLib.timeout_add(200, announce)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
loop.run()
