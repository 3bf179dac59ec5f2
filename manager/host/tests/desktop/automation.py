"""A client of the window layer's automation channel: waits for the manager's window, or
takes a screenshot of every tab and of the dialogs the tabs open ("Create Virtual System",
"System Information")."""
import json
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


def dialog_shot(tab, opener, title, out):
    """Opens a modal dialog with a button of a tab, grabs it and closes it with Cancel (or
    OK). The opening click is answered only once the dialog has ended: it goes over a
    connection of its own."""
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
    if not ask(op="grab", window=found["id"], path=out).get("ok"):
        sys.exit("cannot grab " + out)
    print("screenshot", out)
    for button in (2, 1):  # Cancel, else OK
        if ask(op="click", window=found["id"], control=button).get("ok"):
            break
    json.loads(other.readline())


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
