#!/usr/bin/python3
# A Tk window with one text widget for the application tests. Tk offers no accessibility: its selections reach
# Brevanto through the PRIMARY selection only.
# Usage: ax_tk_field.py [--no-paste-key] [initial text]
# --no-paste-key: Ctrl+V does nothing (a key bound otherwise, or a keyboard layout without V).
# Prints "READY <window id>" once the text is shown and focused. A line "?" on stdin prints
# "TEXT <JSON string>": the widget's text as Tk holds it. Quits when stdin closes.
import json
import sys
import tkinter

args = sys.argv[1:]
no_paste_key = "--no-paste-key" in args
args = [a for a in args if a != "--no-paste-key"]
initial = args[0] if args else ""

root = tkinter.Tk(className="brevanto-tk-field")
root.title("ax test tk")
root.geometry("600x300+100+100")
field = tkinter.Text(root, font=("DejaVu Sans", 14))
field.pack(fill="both", expand=True)
field.insert("1.0", initial)
field.focus_set()
if no_paste_key:
    field.bind("<Control-v>", lambda event: "break")


def announce():
    print("READY %d" % int(root.wm_frame(), 16), flush=True)


def on_stdin(source, mask):
    line = sys.stdin.readline()
    if line == "":
        root.destroy()
        return
    if line.strip() == "?":
        print("TEXT " + json.dumps(field.get("1.0", "end-1c")), flush=True)


root.tk.createfilehandler(sys.stdin, tkinter.READABLE, on_stdin)
root.after(300, announce)
root.mainloop()
