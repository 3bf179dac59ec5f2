#!/bin/bash
# The manager as a user starts it on a desktop: Xvfb, a session bus with the accessibility
# bus, the resource-manager service in the console over the emulated systems on a port of
# its own, then QuadralynxManager read and driven through AT-SPI, a second start, the
# server's screen read back over two dialogs as they are first shown (it must show what they
# hold), and screenshots of every tab (into $1 when given). Exit 77: the desktop tools are
# missing.
set -u
bin=${ZARN_BIN_DIR:?}
src=${ZARN_SOURCE_DIR:?}
shots=${1:-}
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "missing $tool"; exit 77; }
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "missing python3-pyatspi"; exit 77; }

if [ -z "${ZARN_DESKTOP_INNER:-}" ]; then
    work=$(mktemp -d)
    trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
    export DISPLAY=":$(head -1 "$work/display")"
    ZARN_DESKTOP_INNER=1 ZARN_DESKTOP_WORK="$work" dbus-run-session -- "$0" "$@"
    exit $?
fi

work=$ZARN_DESKTOP_WORK
export ZARN_REGISTRY=$work/registry ZARN_EVENTLOG=$work/eventlog XDG_CONFIG_HOME=$work/config
export ZARN_NAMESPACE="desk$$-" ZarnDir="$src/boards/userspace/qxdemo/config"
mkdir -p "$ZARN_REGISTRY" "$ZARN_EVENTLOG" "$XDG_CONFIG_HOME"
export ZARN_RM_PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
unset ZARN_SYSTEM_DIR ZARN_UI_PROMPT_LOG NOTIFY_SOCKET
"$bin/zarnreg" import "$src/boards/userspace/qxdemo/config/qxdemo.reg" >/dev/null
"$bin/zarnreg" import "$src/config/quadralynx.reg" >/dev/null
"$bin/QxRm" >/dev/null 2>&1 # without a service manager: logs that and ends

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
atspi=$!
# The service stops at the end without its closing second of pause, which nothing here checks.
ZARN_RM_STOP_PAUSE_MS=0 "$bin/QxRm" -debug >"$work/service.log" 2>&1 &
service=$!
cleanup() { kill "$manager" "$service" "$atspi" 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT
for _ in $(seq 100); do grep -q "has started" "$work/service.log" && break; sleep 0.1; done
grep -q "has started" "$work/service.log" || { echo "service did not start"; cat "$work/service.log"; exit 1; }

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
export ZARN_UI_AUTOMATION=$work/manager.sock
"$bin/QuadralynxManager" >"$work/manager.log" 2>&1 &
manager=$!
/usr/bin/python3 "$here/automation.py" "$ZARN_UI_AUTOMATION" wait || { cat "$work/manager.log"; exit 1; }

/usr/bin/python3 "$here/atspi_check.py" || { cat "$work/manager.log"; exit 1; }

start=$(date +%s%N)
ZARN_UI_AUTOMATION= "$bin/QuadralynxManager" >/dev/null 2>&1
second=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
echo "second start: exit $second after $elapsed ms"
[ "$second" -eq 0 ] && [ "$elapsed" -lt 2000 ] || { echo "FAIL: second start"; exit 1; }

/usr/bin/python3 "$here/automation.py" "$ZARN_UI_AUTOMATION" onscreen "$work" || exit 1
if [ -n "$shots" ]; then
    mkdir -p "$shots"
    /usr/bin/python3 "$here/automation.py" "$ZARN_UI_AUTOMATION" shots "$shots" || exit 1
fi
/usr/bin/python3 "$here/atspi_check.py" exit >/dev/null || exit 1
wait "$manager"
rc=$?
manager=
echo "manager ended with $rc"
[ "$rc" -eq 0 ] || exit 1
echo "desktop check passed"
