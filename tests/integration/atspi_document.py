#!/usr/bin/python3
# Prints the text of the focused editable object of an application, as a screen reader reads it:
#   atspi_document.py <application name> [seconds] [--caret]
# Prints "TEXT <JSON string>" (and, with --caret, a line "CARET <offset in that text>") and exits 0, or
# "NOT FOUND" and exits 1 once the time is up. A text made of object characters alone (an editor that keeps
# each paragraph as an object of its own) is its objects' texts, one per line (without the line break that
# keeps an empty paragraph open); an object character inside a line of text is its object's text in place.
# A focused paragraph of a document that holds its paragraphs as children (LibreOffice Writer) stands for
# the document: its paragraphs' texts, one per line.
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

OBJECT = "\ufffc"


def focused(node, depth=0):
    if node is None or depth > 60:
        return None
    try:
        states = node.get_state_set()
        if states.contains(Atspi.StateType.FOCUSED) and states.contains(Atspi.StateType.EDITABLE):
            return node
        if depth > 0 and not states.contains(Atspi.StateType.SHOWING):
            return None
        for i in range(node.get_child_count()):
            found = focused(node.get_child_at_index(i), depth + 1)
            if found:
                return found
    except Exception:  # an object that went away while we looked
        return None
    return None


def text_of(node, depth=0):
    text = Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))
    if OBJECT not in text or depth > 8:
        return text
    parts = []
    for offset, char in enumerate(text):
        if char != OBJECT:
            parts.append(char)
            continue
        index = Atspi.Hypertext.get_link_index(node, offset)
        link = Atspi.Hypertext.get_link(node, index) if index >= 0 else None
        child = Atspi.Hyperlink.get_object(link, 0) if link else None
        parts.append(text_of(child, depth + 1) if child else char)
    if all(char == OBJECT for char in text):
        # An empty paragraph holds the line break that keeps it open.
        return "\n".join(part[:-1] if part.endswith("\n") else part for part in parts)
    return "".join(parts)


def document(field):
    """The text of the document whose paragraph the field is, and the caret's offset in it; None otherwise."""
    parent = field.get_parent()
    if field.get_role_name() != "paragraph" or parent is None or parent.get_role_name() != "document text":
        return None
    texts, caret = [], None
    for i in range(parent.get_child_count()):
        child = parent.get_child_at_index(i)
        if child is None or child.get_role_name() != "paragraph":
            continue
        if Atspi.Accessible.get_text_iface(child) is None:
            continue
        text = Atspi.Text.get_text(child, 0, Atspi.Text.get_character_count(child))
        if child.get_state_set().contains(Atspi.StateType.FOCUSED):
            caret = sum(len(t) + 1 for t in texts) + Atspi.Text.get_caret_offset(child)
        texts.append(text)
    return "\n".join(texts), caret


def main():
    args = [a for a in sys.argv[1:] if a != "--caret"]
    with_caret = "--caret" in sys.argv[1:]
    name = args[0].lower()
    seconds = float(args[1]) if len(args) > 1 else 10
    deadline = time.time() + seconds
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            if app is None or name not in (app.get_name() or "").lower():
                continue
            field = focused(app)
            if field is not None:
                try:
                    whole = document(field)
                    text, caret = whole if whole else (text_of(field), Atspi.Text.get_caret_offset(field))
                    print("TEXT " + json.dumps(text), flush=True)
                    if with_caret:
                        print("CARET %d" % caret, flush=True)
                    return 0
                except Exception:
                    pass
        time.sleep(0.2)
    print("NOT FOUND", flush=True)
    return 1


sys.exit(main())
