"""A client of the window layer's automation channel: waits for the manager's window, or
takes a screenshot of every tab."""
import json
import socket
import sys
import time

path, command = sys.argv[1], sys.argv[2]
for _ in range(150):
    try:
        sock = socket.socket(socket.AF_UNIX)
        sock.connect(path)
        break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("no automation socket at " + path)
stream = sock.makefile("rw")


def ask(**request):
    stream.write(json.dumps(request) + "\n")
    stream.flush()
    return json.loads(stream.readline())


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
