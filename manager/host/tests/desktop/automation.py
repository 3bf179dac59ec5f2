"""A client of the window layer's automation channel: waits for the manager's window, or
takes a screenshot of every tab and of the dialogs the tabs open ("Create Virtual System",
"System Information"), or checks that the screen shows those dialogs as they are first shown."""
import json
import re
import socket
import sys
import time

path, command = sys.argv[1], sys.argv[2]


def connect():
    for _ in range(150):
        try:
            sock = socket.socket(socket.AF_UNIX)
            sock.connect(path)
            return sock.makefile("rw")
        except OSError:
            time.sleep(0.1)
    sys.exit("no automation socket at " + path)


stream = connect()


def send(channel, request):
    channel.write(json.dumps(request) + "\n")
    channel.flush()


def ask(**request):
    send(stream, request)
    return json.loads(stream.readline())


def with_dialog(tab, opener, title, act):
    """Opens a modal dialog with a button of a tab, hands its id to `act` and closes it with
    Cancel (or OK). The opening click is answered only once the dialog has ended: it goes over
    a connection of its own."""
    tabs = ask(op="control", window=window, control=1000)["items"]
    ask(op="set", window=window, control=1000, select=tabs.index(tab))
    ask(op="idle")
    other = connect()
    send(other, {"op": "click", "window": window, "control": opener})
    found = ask(op="wait", title=title, ms=10000)
    if not found.get("ok"):
        sys.exit("no dialog " + title)
    ask(op="idle")
    time.sleep(0.3)
    act(found["id"])
    for button in (2, 1):  # Cancel, else OK
        if ask(op="click", window=found["id"], control=button).get("ok"):
            break
    json.loads(other.readline())


def dialog_shot(tab, opener, title, out):
    def grab(dialog):
        if not ask(op="grab", window=dialog, path=out).get("ok"):
            sys.exit("cannot grab " + out)
        print("screenshot", out)

    with_dialog(tab, opener, title, grab)


def read_ppm(path):
    """Width, height and the RGB bytes of a binary PPM."""
    data = open(path, "rb").read()
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    if header is None:
        sys.exit("not an 8-bit PPM: " + path)
    return int(header[1]), int(header[2]), data[header.end():]


def shown_on_screen(tab, opener, title, folder):
    """Fails unless the screen shows over the dialog what the dialog holds, a moment after it
    was first shown, with nothing else done to it."""
    def compare(dialog):
        held, shown = folder + "/held.ppm", folder + "/shown.ppm"
        for path, screen in ((held, False), (shown, True)):
            if not ask(op="grab", window=dialog, path=path, screen=screen).get("ok"):
                sys.exit("cannot grab " + path)
        w, h, a = read_ppm(held)
        sw, sh, b = read_ppm(shown)
        if (w, h) != (sw, sh):
            sys.exit("%s: %dx%d held, %dx%d on the screen" % (title, w, h, sw, sh))
        same = sum(a[i:i + 3] == b[i:i + 3] for i in range(0, len(a), 3)) / (w * h)
        black = sum(b[i:i + 3] == b"\0\0\0" for i in range(0, len(b), 3)) / (w * h)
        print("%s on the screen: %.3f of its pixels as held, %.3f black" % (title, same, black))
        if same < 0.9:
            sys.exit("FAIL: the screen does not show " + title)

    with_dialog(tab, opener, title, compare)


window = "Quadralynx Manager"
if not ask(op="wait", title=window, ms=15000).get("ok"):
    sys.exit("no window " + window)
if command == "shots":
    tabs = ask(op="control", window=window, control=1000)["items"]
    for index, name in enumerate(tabs):
        ask(op="set", window=window, control=1000, select=index)
        ask(op="idle")
        time.sleep(0.3)
        out = "%s/tab%d-%s.png" % (sys.argv[3], index, name.replace(" ", "_"))
        if not ask(op="grab", window=window, path=out).get("ok"):
            sys.exit("cannot grab " + out)
        print("screenshot", out)
    dialog_shot("Resource Manager", 17012, "Create Virtual System",
                sys.argv[3] + "/dialog-create-virtual-system.png")
    dialog_shot("Information", 18014, "System Information",
                sys.argv[3] + "/dialog-system-information.png")
if command == "onscreen":
    shown_on_screen("Resource Manager", 17012, "Create Virtual System", sys.argv[3])
    shown_on_screen("Information", 18014, "System Information", sys.argv[3])
