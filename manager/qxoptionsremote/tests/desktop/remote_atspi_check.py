"""Drives the manager's Remote Devices tab on a desktop as a user would: reads its rows
through assistive technology, right-clicks rows with the mouse, reads and uses the context
menu, double-clicks rows, and takes a screenshot of the page.
Arguments: automation socket, screenshot folder, prompt log, zarnreg program."""
import json
import os
import socket
import subprocess
import sys
import time

import pyatspi

sock_path, shots, prompt_log, zarnreg = sys.argv[1:5]
WINDOW = "Quadralynx Manager"


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def automation(**request):
    for _ in range(150):
        try:
            s = socket.socket(socket.AF_UNIX)
            s.connect(sock_path)
            break
        except OSError:
            time.sleep(0.1)
    stream = s.makefile("rw")
    stream.write(json.dumps(request) + "\n")
    stream.flush()
    answer = json.loads(stream.readline())
    s.close()
    return answer


def nodes(root):
    out = []

    def walk(node):
        try:
            out.append(node)
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    walk(child)
        except Exception:
            pass

    walk(root)
    return out


def by_role(root, *roles):
    return [n for n in nodes(root) if n.getRoleName() in roles]


def wait_for(predicate, what, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    fail(what)


def find_app():
    def look():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "QuadralynxManager":
                return app
        return None
    return wait_for(look, "QuadralynxManager is not on the accessibility bus", 20)


def centre(node):
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


def mouse(node, *clicks):
    x, y = centre(node)
    subprocess.run(["xdotool", "mousemove", str(x), str(y)] + list(clicks), check=True)


app = find_app()
if not automation(op="wait", title=WINDOW, ms=15000).get("ok"):
    fail("no manager window")
tabs = automation(op="control", window=WINDOW, control=1000)["items"]
print("tabs:", tabs)
if "Remote Devices" not in tabs:
    fail("no Remote Devices tab")
automation(op="set", window=WINDOW, control=1000, select=tabs.index("Remote Devices"))
automation(op="idle")
time.sleep(0.5)
dialog = [n for n in by_role(app, "dialog") if n.name == WINDOW][0]


def device_table():
    for t in by_role(dialog, "table", "tree table", "tree"):
        if t.name == "Devices" and t.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width > 0:
            return t
    return None


table_node = wait_for(device_table, "no device list on the Remote Devices tab")
table = table_node.queryTable()


def rows():
    return [[table.getAccessibleAt(r, c).name for c in range(3)] for r in range(table.nRows)]


headers = [table.getColumnHeader(c).name for c in range(table.nColumns)]
if headers != ["IP Address", "Status", "Model"]:
    fail("column headers are %r" % headers)
expected = [["127.0.0.1", "Found", "QxNet 1608"], ["127.0.0.1", "Found", "QxNet 1608"],
            ["10.0.0.5", "Include", "Unknown"], ["127.0.0.1", "Include", "Unknown"],
            ["10.0.0.9", "Exclude", "Unknown"], ["10.0.0.7", "Exclude", "Unknown"]]
if rows() != expected:
    fail("rows are %r" % rows())
print("rows:", rows())
buttons = sorted(n.name for n in by_role(dialog, "push button") if n.name)
print("buttons:", buttons)
if "Add ..." in [n.name for n in by_role(dialog, "push button") if n.getState().contains(pyatspi.STATE_SHOWING)]:
    fail("the hidden Add button shows")
if not automation(op="grab", window=WINDOW, path=os.path.join(shots, "remote-page.png")).get("ok"):
    fail("cannot grab the page")
print("screenshot", os.path.join(shots, "remote-page.png"))


def choose_only_entry(row):
    """Right-clicks a row and clicks the single entry of the menu that opens at the cursor
    (the menu's own window is not on the accessibility bus)."""
    x, y = centre(table.getAccessibleAt(row, 0))
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "3"], check=True)
    time.sleep(0.5)
    subprocess.run(["xdotool", "mousemove", str(x + 30), str(y + 11), "click", "1"], check=True)


def stored(list_name):
    return subprocess.run([zarnreg, "query", "HKLM\\SOFTWARE\\Zarn\\RemoteSystems\\" + list_name],
                          capture_output=True, text=True).stdout


# A Found row's menu holds only "Exclude"; an Include row's only "Remove".
choose_only_entry(0)
wait_for(lambda: table.getAccessibleAt(0, 1).name == "Exclude", "row 0 is not excluded")
if "127.0.0.1" not in stored("Exclude"):
    fail("the exclusion is not stored: %s" % stored("Exclude"))
print("excluded row 0:", rows()[0], "; Exclude list:", " ".join(stored("Exclude").split()[1:]))
choose_only_entry(2)
wait_for(lambda: table.nRows == 5, "the Include row was not removed")
if "10.0.0.5" in stored("Include"):
    fail("the removed address is still stored")
print("rows after Remove:", rows())

# A double click opens the web page of a found device, never of an excluded one.
mouse(table.getAccessibleAt(0, 0), "click", "--repeat", "2", "1")
time.sleep(0.5)
mouse(table.getAccessibleAt(1, 0), "click", "--repeat", "2", "1")
shells = wait_for(lambda: [l for l in open(prompt_log) if '"shell"' in l] if os.path.exists(prompt_log) else None,
                  "no web page opened")
time.sleep(0.3)
shells = [l for l in open(prompt_log) if '"shell"' in l]
print("launcher asked:", [json.loads(l).get("text") for l in shells])
if len(shells) != 1 or "http://127.0.0.1/" not in shells[0]:
    fail("the launcher got %r" % shells)

exit_button = [n for n in by_role(dialog, "push button") if n.name == "Exit"][0]
exit_button.queryAction().doAction(0)
print("OK")
