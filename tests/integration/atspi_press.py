#!/usr/bin/python3
# Presses a button of our own windows through accessibility, as a screen reader would:
#   atspi_press.py <application name> <button name> [seconds] [--where] [--rows] [--dialog] [--text=<text>]
# Prints "PRESSED" and exits 0, or "NOT FOUND" and exits 1 once the time is up. With --where the button
# is not pressed: "AT <x> <y>" tells its centre on the screen, for a real mouse click, once it stands still.
# With --rows list and tree rows (whose action selects them) and menu items count as buttons too. With --dialog
# only the application's dialogs are searched, so that a dialog's button is told from one of the same name
# behind it.
# With --text=<text> the name is a text field's, whose contents become <text> ("TYPED" is printed).
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

BUTTONS = {Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON, Atspi.Role.PAGE_TAB, Atspi.Role.RADIO_BUTTON}
ROWS = {Atspi.Role.LIST_ITEM, Atspi.Role.TREE_ITEM, Atspi.Role.TABLE_CELL, Atspi.Role.MENU_ITEM}
DIALOGS = {Atspi.Role.DIALOG, Atspi.Role.ALERT}
FIELDS = {Atspi.Role.ENTRY, Atspi.Role.TEXT, Atspi.Role.PASSWORD_TEXT}


def find(node, name, roles, depth=0):
    if node is None or depth > 40:
        return None
    try:
        if node.get_role() in roles and node.get_name() == name and (roles is FIELDS or node.get_action_iface()):
            return node
        for i in range(node.get_child_count()):
            found = find(node.get_child_at_index(i), name, roles, depth + 1)
            if found:
                return found
    except Exception:  # an object that went away while we looked
        return None
    return None


def main():
    app_name, button = sys.argv[1].lower(), sys.argv[2]
    seconds = [a for a in sys.argv[3:] if not a.startswith("--")]
    roles = BUTTONS | ROWS if "--rows" in sys.argv else BUTTONS
    text = next((a[len("--text=") :] for a in sys.argv[3:] if a.startswith("--text=")), None)
    if text is not None:
        roles = FIELDS
    deadline = time.monotonic() + (float(seconds[0]) if seconds else 10.0)
    placed = None
    while time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is None or (app.get_name() or "").lower() != app_name:
                    continue
            except Exception:
                continue
            roots = [app]
            if "--dialog" in sys.argv:
                try:
                    roots = [app.get_child_at_index(j) for j in range(app.get_child_count())]
                    roots = [r for r in roots if r is not None and r.get_role() in DIALOGS]
                except Exception:  # a window that went away while we looked
                    continue
            node = next((n for n in (find(r, button, roles) for r in roots) if n), None)
            if node and "--where" in sys.argv:
                box = node.get_extents(Atspi.CoordType.SCREEN)
                at = (box.x + box.width // 2, box.y + box.height // 2) if box.width > 0 and box.height > 0 else None
                # A card that travels to its place tells its new place only once it is there: the place
                # counts once two readings half a second apart agree.
                if at and at == placed:
                    print("AT %d %d" % at, flush=True)
                    return 0
                placed = at
                time.sleep(0.5)
                continue
            elif node and text is not None:
                node.get_editable_text_iface().set_text_contents(text)
                print("TYPED", flush=True)
                return 0
            elif node:
                node.get_action_iface().do_action(0)
                print("PRESSED", flush=True)
                return 0
        time.sleep(0.2)
    print("NOT FOUND", flush=True)
    return 1


sys.exit(main())
