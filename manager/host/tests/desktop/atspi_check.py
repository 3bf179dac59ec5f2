"""Reads and drives the running manager through assistive technology (AT-SPI), as a screen
reader user would: the tabs, the event list with its column headers, the texts and buttons.
Exits non-zero with a message on the first thing that is not as a user should find it."""
import sys
import time

import pyatspi

EXPECTED_TABS = ["Resource Manager", "Diagnostics"]
COLUMNS = ["Type", "Date", "Time", "Source", "Event ID"]
SOURCES = {"ZarnResourceManager64", "QxDemo"}


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def find_app(name, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.3)
    fail("application %s is not on the accessibility bus" % name)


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


def by_role(root, role):
    return [n for n in nodes(root) if n.getRoleName() == role]


# The pages of the other tabs stay in the tree while hidden: only what is showing counts.
def showing(found):
    return [n for n in found if n.getState().contains(pyatspi.STATE_SHOWING)]


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Click"):
            action.doAction(i)
            return
    action.doAction(0)


def wait_for(predicate, what, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    fail(what)


app = find_app("QuadralynxManager")
dialogs = [n for n in by_role(app, "dialog") if n.name == "Quadralynx Manager"]
if not dialogs:
    fail("no dialog named 'Quadralynx Manager'")
dialog = dialogs[0]

tabs = [n.name for n in by_role(dialog, "page tab")]
if tabs[:len(EXPECTED_TABS)] != EXPECTED_TABS:
    fail("tabs are %r, not %r" % (tabs, EXPECTED_TABS))
print("tabs:", tabs)

# The event list is on the "Diagnostics" tab; the first tab is shown at start.
press([n for n in by_role(dialog, "page tab") if n.name == "Diagnostics"][0])
wait_for(lambda: by_role(dialog, "table") + by_role(dialog, "tree table") + by_role(dialog, "tree"),
         "the event list")

tables = by_role(dialog, "table") + by_role(dialog, "tree table") + by_role(dialog, "tree")
tables = [t for t in tables if t.name == "Events"] or tables
if not tables:
    fail("no event list")
def headers_of(table):
    names = []
    for c in range(table.nColumns):
        header = table.getColumnHeader(c)
        names.append(header.name if header is not None else table.getColumnDescription(c))
    return names


# Each page has its list; the event list is the one with the event columns.
found = [t.queryTable() for t in tables if headers_of(t.queryTable()) == COLUMNS]
if not found:
    fail("column headers are %r" % [headers_of(t.queryTable()) for t in tables])
table = found[0]
headers = headers_of(table)
print("columns:", headers, "rows:", table.nRows)
if table.nRows == 0:
    fail("the event list is empty")
sources = {table.getAccessibleAt(r, 3).name for r in range(table.nRows)}
if not sources <= SOURCES or "QxDemo" not in sources:
    fail("sources shown are %r" % sources)
print("sources:", sorted(sources))

buttons = {n.name: n for n in showing(by_role(dialog, "push button"))}
for name in ("Refresh", "Save As File ...", "Exit"):
    if name not in buttons:
        fail("no button %r (have %r)" % (name, sorted(buttons)))
combos = showing(by_role(dialog, "combo box"))
if not combos:
    fail("no period box")
items = [n.name for n in by_role(combos[0], "list item")]
if items != ["Boot", "1 Day", "2 Days", "5 Days", "All"]:
    fail("period items are %r" % items)
labels = [n.name for n in by_role(dialog, "label")]
if "Display Since:" not in labels:
    fail("no label 'Display Since:' (have %r)" % labels)

# Choosing a row shows its message, as a user reading the list would.
row = next(r for r in range(table.nRows) if table.getAccessibleAt(r, 3).name == "QxDemo")
if not table.addRowSelection(row):
    fail("row %d cannot be chosen" % row)
def shown_message():
    for label in by_role(dialog, "label"):
        try:
            text = label.queryText().getText(0, -1)
        except NotImplementedError:
            text = label.name
        if "Demo System(s) initialized" in (text or ""):
            return text
    return None


text = wait_for(shown_message, "the chosen row's message is not shown")
print("message:", text)

press(buttons["Refresh"])
wait_for(lambda: table.nRows > 0, "the list is empty after Refresh")
print("refreshed rows:", table.nRows)

if len(sys.argv) > 1 and sys.argv[1] == "exit":
    press(buttons["Exit"])
print("OK")
