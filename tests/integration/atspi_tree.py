#!/usr/bin/python3
# Prints an application's accessibility tree as assistive technology reads it:
#   atspi_tree.py <application name> <window name> [seconds] [--states]
# Waits for the application's top-level window of that name, then prints one line per element of that
# window, "<depth>\t<role>\t<name>\t<focusable>", the window itself at depth 0, and exits 0; prints
# "NOT FOUND" and exits 1 once the time is up. With --states each line goes on with "\t<description>\t<states>",
# the states among checked, enabled and focusable that the element has, joined by commas.
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


STATES = (("checked", Atspi.StateType.CHECKED), ("enabled", Atspi.StateType.ENABLED),
          ("focusable", Atspi.StateType.FOCUSABLE))


def walk(node, depth, out, more):
    if node is None or depth > 40:
        return
    try:
        states = node.get_state_set()
        focusable = "focusable" if states.contains(Atspi.StateType.FOCUSABLE) else "-"
        if states.contains(Atspi.StateType.SHOWING) or depth == 0:
            line = "%d\t%s\t%s\t%s" % (depth, node.get_role_name(), node.get_name() or "", focusable)
            if more:
                line += "\t%s\t%s" % (node.get_description() or "",
                                       ",".join(name for name, state in STATES if states.contains(state)))
            out.append(line)
        for i in range(node.get_child_count()):
            walk(node.get_child_at_index(i), depth + 1, out, more)
    except Exception:  # an element that went away while we looked
        return


def main():
    more = "--states" in sys.argv
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    app_name, window_name = args[0].lower(), args[1]
    deadline = time.monotonic() + (float(args[2]) if len(args) > 2 else 10.0)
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
                        walk(window, 0, out, more)
                        print("\n".join(out), flush=True)
                        return 0
            except Exception:  # a window that went away while we looked
                continue
        time.sleep(0.2)
    print("NOT FOUND", flush=True)
    return 1


sys.exit(main())
