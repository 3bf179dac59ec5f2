#!/usr/bin/python3
"""Drives a Velotrace started with ZARN_UI_AUTOMATION=SOCKET: waits for its main window, lets
its continuous capture bring records, saves a picture of the window and closes it.
Usage: velotrace-shot.py SOCKET PICTURE"""
import json
import socket
import sys
import time


def ask(path, request, timeout=30.0):
    deadline = time.monotonic() + 15
    while True:
        try:
            peer = socket.socket(socket.AF_UNIX)
            peer.settimeout(timeout)
            peer.connect(path)
            break
        except OSError:
            peer.close()
            if time.monotonic() > deadline:
                return {}
            time.sleep(0.2)
    with peer:
        peer.sendall((json.dumps(request) + "\n").encode())
        answer = b""
        while not answer.endswith(b"\n"):
            data = peer.recv(65536)
            if not data:
                break
            answer += data
    return json.loads(answer or b"{}")


def main():
    path, picture = sys.argv[1], sys.argv[2]
    found = ask(path, {"op": "wait", "title": "Velotrace", "ms": 30000})
    if not found.get("ok"):
        print("velotrace: the main window did not come")
        return 1
    window = found["id"]
    # Every system captures continuously from the start; a few seconds bring records.
    time.sleep(3)
    ask(path, {"op": "idle"})
    grabbed = ask(path, {"op": "grab", "window": window, "path": picture})
    ask(path, {"op": "close", "window": window})
    if not grabbed.get("ok"):
        print("velotrace: no picture:", grabbed.get("error", "no answer"))
        return 1
    return 0


sys.exit(main())
