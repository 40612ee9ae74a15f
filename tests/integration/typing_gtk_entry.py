#!/usr/bin/python3
# A GTK 3 window with one entry for the end-to-end typing test. Prints "READY <window id> <x> <y>" (the
# entry's top left corner on the screen) once shown, then "TEXT <text>" whenever the entry changes;
# quits when stdin closes.
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401

GLib.set_prgname("brevanto-typing-entry")
window = Gtk.Window(title="typing test")
window.set_default_size(700, 200)
window.move(200, 400)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
window.add(box)
entry = Gtk.Entry()
box.pack_start(entry, False, False, 0)
entry.connect("changed", lambda e: print("TEXT " + e.get_text(), flush=True))
window.connect("destroy", Gtk.main_quit)
window.show_all()
entry.grab_focus()


def announce():
    _, x, y = entry.get_window().get_origin()
    alloc = entry.get_allocation()
    print("READY %d %d %d" % (window.get_window().get_xid(), x + alloc.x, y + alloc.y), flush=True)
    return False


def on_stdin(channel, condition):
    if channel.read() == "":
        Gtk.main_quit()
        return False
    return True


GLib.timeout_add(300, announce)
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_stdin)
Gtk.main()
