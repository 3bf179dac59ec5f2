"""Chooses a slot on the Boot Firmware page through assistive technology (AT-SPI), as a screen
reader user would: choose_slot_atspi.py APPLICATION SLOT-TEXT. The slot must be a radio button
that is not chosen yet and whose action chooses it; afterwards "Activate" must be usable.
Prints OK, or FAIL and what was found instead, and exits non-zero on the first fault."""
import sys
import time

import pyatspi

application, slot = sys.argv[1], sys.argv[2]


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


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


def find_app(timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == application:
                return app
        time.sleep(0.3)
    fail("application %s is not on the accessibility bus" % application)


def named(root, name):
    return [n for n in nodes(root) if n.name == name]


def wait_for(predicate, what, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return
        time.sleep(0.1)
    fail(what)


app = find_app()
wait_for(lambda: named(app, slot), "no control named %r" % slot)
radio = named(app, slot)[0]
if radio.getRoleName() != "radio button":
    fail("%r is a %s, not a radio button" % (slot, radio.getRoleName()))
if radio.getState().contains(pyatspi.STATE_CHECKED):
    fail("%r is chosen already" % slot)
activate = [n for n in named(app, "Activate") if n.getRoleName() == "push button"]
if not activate:
    fail("no push button 'Activate'")
if activate[0].getState().contains(pyatspi.STATE_SENSITIVE):
    fail("'Activate' is usable before a slot is chosen")

action = radio.queryAction()
names = [action.getName(i) for i in range(action.nActions)]
print("actions of %r: %r" % (slot, names))
choose = next((i for i, n in enumerate(names) if n.lower() in ("press", "click", "select")), 0)
action.doAction(choose)
wait_for(lambda: radio.getState().contains(pyatspi.STATE_CHECKED),
         "%r is not chosen after its action %r" % (slot, names[choose] if names else None))
wait_for(lambda: activate[0].getState().contains(pyatspi.STATE_SENSITIVE),
         "'Activate' stays disabled after %r was chosen" % slot)
print("OK")
