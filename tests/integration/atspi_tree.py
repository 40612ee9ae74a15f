#!/usr/bin/python3
# Prints an application's accessibility tree as assistive technology reads it:
#   atspi_tree.py <application name> <window name> [seconds]
# Waits for the application's top-level window of that name, then prints one line per element of that
# window, "<depth>\t<role>\t<name>\t<focusable>", the window itself at depth 0, and exits 0; prints
# "NOT FOUND" and exits 1 once the time is up.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(node, depth, out):
    if node is None or depth > 40:
        return
    try:
        states = node.get_state_set()
        focusable = "focusable" if states.contains(Atspi.StateType.FOCUSABLE) else "-"
        if states.contains(Atspi.StateType.SHOWING) or depth == 0:
            out.append("%d\t%s\t%s\t%s" % (depth, node.get_role_name(), node.get_name() or "", focusable))
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1, out)
    except Exception:  # an element that went away while we looked
        return


def main():
    app_name, window_name = sys.argv[1].lower(), sys.argv[2]
    deadline = time.monotonic() + (float(sys.argv[3]) if len(sys.argv) > 3 else 10.0)
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is None or (app.get_name() or "").lower() != app_name:
                    continue
                for j in range(app.get_child_count()):
                    window = app.get_child_at_index(j)
                    if window is not None and window.get_name() == window_name:
                        out = []
                        walk(window, 0, out)
                        print("\n".join(out), flush=True)
                        return 0
            except Exception:  # a window that went away while we looked
                continue
        time.sleep(0.2)
    print("NOT FOUND", flush=True)
    return 1


sys.exit(main())
