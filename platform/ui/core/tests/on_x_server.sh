#!/bin/bash
# on_x_server.sh PROGRAM [ARG...]: runs a program on a virtual X server of its own. The
# server chooses a free display itself and names it once it accepts clients, so that servers
# started side by side never race for one number. Exit 77: there is no X server to start.
set -u
[ $# -ge 1 ] || { echo "usage: on_x_server.sh PROGRAM [ARG...]"; exit 2; }
command -v Xvfb >/dev/null || { echo "missing Xvfb"; exit 77; }
shown=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$shown" 2>/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$shown"' EXIT
for _ in $(seq 600); do
    [ -s "$shown" ] && break
    kill -0 "$server" 2>/dev/null || { echo "the X server did not start"; exit 1; }
    sleep 0.05
done
[ -s "$shown" ] || { echo "the X server did not name its display within 30 s"; exit 1; }
export DISPLAY=":$(head -n1 "$shown")" QT_QPA_PLATFORM=xcb
"$@"
