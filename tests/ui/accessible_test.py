#!/usr/bin/python3
"""The real datesort-gui as a screen reader meets it, through AT-SPI in a virtual X server.

Walks the window's accessible tree and checks each control's role and name, then converts a page by
AT-SPI alone, as a blind user's screen reader would: the "Select an input file" button's action, the
file dialog's name field filled in and its "Open" pressed, the stopper field's text set, the Convert
panel's action, and the log read back from the list.

    dbus-run-session -- /usr/bin/python3 accessible_test.py GUI

Runs on a session bus of its own (dbus-run-session), which starts AT-SPI's bus and registry on demand.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

STOPPER_LABEL = "Paste first line of footer section  (without date) below "

# Every control of the window, in the tree's order under its parent: AT-SPI's role and the name a screen
# reader speaks. None: the text shown at the moment, checked on its own.
EXPECTED_TREE = [
    # The window's form stands in a scroll area (for a window smaller than the form): the area, its view
    # and the form's own area, none with a name of its own.
    ("filler", "Datesort-gui", [("filler", "", [("filler", "", [("filler", "", [
        ("list", "Log", []),
        ("text", "Help", None),
        ("link", None, []),
        ("frame", "", [
            ("push button", "Select an input file", []),
            ("label", "No file selected", []),
            ("label", "Input file: ", []),
        ]),
        ("frame", "", [
            ("label", "Converted files will be saved in the selected output folder.", []),
            ("label", None, []),
            ("label", "Output folder:", []),
            ("push button", "Change the output folder", []),
        ]),
        ("panel", "Optional", [
            ("label", STOPPER_LABEL, []),
            ("text", STOPPER_LABEL, []),
        ]),
        # The progress bar of a conversion, shown while one lasts.
        ("push button", "Convert and save", [("progress bar", None, [])]),
    ])])])]),
]


class Failure(Exception):
    pass


def wait_for(what, find, seconds=30):
    """Returns find()'s first answer that is not None, or fails after seconds."""
    deadline = time.monotonic() + seconds
    while True:
        found = find()
        if found is not None:
            return found
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.1)


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def action_names(node):
    if "Action" not in pyatspi.listInterfaces(node):
        return []
    action = node.queryAction()
    return [action.getName(i) for i in range(action.nActions)]


def press(node):
    """Runs a node's "Press" action, as a screen reader's command would."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            if not action.doAction(i):
                raise Failure(f"the {node.getRoleName()} {node.name!r} refused its Press action")
            return
    raise Failure(f"the {node.getRoleName()} {node.name!r} has no Press action: {action_names(node)}")


def set_text(node, text):
    if "EditableText" not in pyatspi.listInterfaces(node):
        raise Failure(f"the {node.getRoleName()} {node.name!r} cannot be edited")
    node.queryEditableText().setTextContents(text)


def check_tree(node, expected, path):
    """Compares the children of node with the expected (role, name, children) list."""
    got = children(node)
    if len(got) != len(expected):
        shown = [(c.getRoleName(), c.name) for c in got]
        raise Failure(f"{path}: {len(got)} children {shown}, expected {len(expected)}")
    for child, (role, name, grandchildren) in zip(got, expected):
        here = f"{path} / {role} {name!r}"
        if child.getRoleName() != role:
            raise Failure(f"{here}: the role is {child.getRoleName()!r}")
        if name is not None and child.name != name:
            raise Failure(f"{here}: the name is {child.name!r}")
        if grandchildren is not None:
            check_tree(child, grandchildren, here)


def find_app(desktop, pid):
    for app in children(desktop):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def find(root, role, name=None, editable=False):
    for node in walk(root):
        if node.getRoleName() != role or (name is not None and node.name != name):
            continue
        if editable and "EditableText" not in pyatspi.listInterfaces(node):
            continue
        return node
    return None


def main():
    gui = sys.argv[1]
    work = tempfile.mkdtemp()
    processes = []
    try:
        # The program in a folder of its own ("Sorted Files" goes beside it), a page beside.
        os.makedirs(f"{work}/Datesort")
        os.makedirs(f"{work}/home")
        os.makedirs(f"{work}/runtime", mode=0o700)
        shutil.copy(gui, f"{work}/Datesort/datesort-gui")
        page = f"{work}/news.html"
        with open(page, "wb") as f:
            f.write(b"head\n<p>June 13, 2009 b\n<p>June 12, 2009 a\nEnd of news\n</body>\n")

        read_end, write_end = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                 "-nolisten", "tcp", "-noreset"], pass_fds=[write_end],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(xvfb)
        os.close(write_end)
        display = os.read(read_end, 64).decode().strip()
        os.close(read_end)
        if not display:
            raise Failure("Xvfb did not start")
        # The server names its display before it takes every client: it is ready once it answers.
        wait_for("Xvfb's answer", lambda: True if subprocess.run(
            ["xdpyinfo", "-display", f":{display}"], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL).returncode == 0 else None)

        env = {"PATH": "/usr/bin:/bin", "DISPLAY": f":{display}", "HOME": f"{work}/home",
               "XDG_RUNTIME_DIR": f"{work}/runtime", "LC_ALL": "C.UTF-8",
               "DBUS_SESSION_BUS_ADDRESS": os.environ["DBUS_SESSION_BUS_ADDRESS"],
               # No desktop here asks for the screen reader's bridge: the program is told to open it.
               "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
        errors = open(f"{work}/gui.err", "wb")
        program = subprocess.Popen([f"{work}/Datesort/datesort-gui"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=errors)
        processes.append(program)

        desktop = pyatspi.Registry.getDesktop(0)
        app = wait_for("the program on the accessibility bus", lambda: find_app(desktop, program.pid), 60)
        window = wait_for("the window", lambda: next(iter(children(app)), None))
        # The defaults are in once the output folder is shown.
        wait_for("the output folder's label",
                 lambda: find(window, "label", f"{work}/Datesort/Sorted Files"))
        check_tree(app, EXPECTED_TREE, "datesort-gui")
        link = find(window, "link")
        if not link.name.startswith("Datesort ") or action_names(link) != ["Press"]:
            raise Failure(f"the about line: {link.name!r} with the actions {action_names(link)}")
        convert = find(window, "push button", "Convert and save")
        if action_names(convert) != ["Press"]:
            raise Failure(f"the Convert panel's actions: {action_names(convert)}")
        label4 = find(window, "label", "No file selected")
        stopper = find(window, "text", STOPPER_LABEL)
        relations = [r.getRelationType() for r in stopper.getRelationSet()]
        if pyatspi.RELATION_LABELLED_BY not in relations:
            raise Failure("the stopper field is labelled by nothing")

        # Choose the page in the file dialog: its name field filled in, "Open" pressed.
        press(find(window, "push button", "Select an input file"))
        dialog = wait_for("the file dialog", lambda: next((c for c in children(app) if c.getRoleName() == "dialog"),
                                                          None))
        name_field = wait_for("the file dialog's name field", lambda: find(dialog, "text", editable=True))
        set_text(name_field, page)
        press(wait_for("the file dialog's Open button", lambda: find(dialog, "push button", "Open")))
        wait_for("the chosen page in the Input file label", lambda: label4 if label4.name == page else None)

        set_text(stopper, "End of news")
        press(convert)
        log = find(window, "list", "Log")
        expected_log = ["Converting file news.html", "   Add Header records 0 to 0",
                        "   For date 2009/06/12, copy recs 2 to 2", "   For date 2009/06/13, copy recs 1 to 1",
                        "   Add Trailer records 3 to 4", ""]
        lines = wait_for("the log", lambda: (lambda names: names if len(names) >= len(expected_log) else None)(
            [item.name for item in children(log)]))
        if lines != expected_log:
            raise Failure(f"the log reads {lines}")
        with open(f"{work}/Datesort/Sorted Files/news.html", "rb") as f:
            sorted_page = f.read()
        if sorted_page != b"head\r\n<p>June 12, 2009 a\r\n<p>June 13, 2009 b\r\nEnd of news\r\n</body>\r\n":
            raise Failure(f"the sorted page is {sorted_page!r}")
        print("ok: every control named and in its role, and a page converted by AT-SPI alone")
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        if os.path.exists(f"{work}/gui.err"):
            with open(f"{work}/gui.err", errors="replace") as f:
                sys.stderr.write("".join("  window: " + line for line in f))
        return 1
    finally:
        for process in reversed(processes):
            process.kill()
            process.wait()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
