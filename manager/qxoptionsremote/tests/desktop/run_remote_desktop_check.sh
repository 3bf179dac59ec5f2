#!/bin/bash
# The Remote Devices tab of QuadralynxManager on a desktop: Xvfb, a session bus with the
# accessibility bus, the test instrument on 127.0.0.1 answering twice, the registry's lists,
# then the page read and driven through AT-SPI and the mouse, with a screenshot of the page
# (into $1 when given). Exit 77: the desktop tools are missing.
set -u
bin=${ZARN_BIN_DIR:?}
responder=${ZARN_RESPONDER:?}
shots=${1:-}
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb dbus-run-session /usr/libexec/at-spi-bus-launcher xdotool; do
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
    [ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
    export DISPLAY=":$(head -1 "$work/display")"
    ZARN_DESKTOP_INNER=1 ZARN_DESKTOP_WORK="$work" dbus-run-session -- "$0" "$@"
    exit $?
fi

work=$ZARN_DESKTOP_WORK
[ -n "$shots" ] || shots=$work/shots
mkdir -p "$shots"
export ZARN_REGISTRY=$work/registry ZARN_EVENTLOG=$work/eventlog XDG_CONFIG_HOME=$work/config
export ZARN_NAMESPACE="remote$$-"
mkdir -p "$ZARN_REGISTRY" "$ZARN_EVENTLOG" "$XDG_CONFIG_HOME"
# No service: the acquisition API finds no systems on a port nobody listens on.
export ZARN_RM_PORT=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export ZARN_UI_PROMPT_LOG=$work/prompts.log
unset ZARN_SYSTEM_DIR NOTIFY_SOCKET
key='HKLM\SOFTWARE\Zarn\RemoteSystems'
"$bin/zarnreg" add "$key" /v ShowRemotePage /t REG_DWORD /d 1 >/dev/null
"$bin/zarnreg" add "$key" /v RemoteActive /t REG_DWORD /d 1 >/dev/null
for a in 10.0.0.5 127.0.0.1 10.0.0.9; do "$bin/zarnreg" add "$key\\Include" /v $a /t REG_DWORD /d 0 >/dev/null; done
for a in 10.0.0.9 10.0.0.7; do "$bin/zarnreg" add "$key\\Exclude" /v $a /t REG_DWORD /d 0 >/dev/null; done

coproc RESPONDER { exec "$responder" --reply port --reply port; }
read -r ready udp tcp <&"${RESPONDER[0]}"
[ "$ready" = ready ] || { echo "the responder did not start"; exit 1; }
export ZARN_DISCOVERY_TARGET=127.0.0.1:${udp#udp=}

/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
atspi=$!
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 QT_QPA_PLATFORM=xcb
export ZARN_UI_AUTOMATION=$work/manager.sock
LD_PRELOAD=${ZARN_MANAGER_PRELOAD:-} "$bin/QuadralynxManager" >"$work/manager.log" 2>&1 &
manager=$!
cleanup() { kill "$manager" "$atspi" "$RESPONDER_PID" 2>/dev/null; wait 2>/dev/null; }
trap cleanup EXIT

/usr/bin/python3 "$here/remote_atspi_check.py" "$ZARN_UI_AUTOMATION" "$shots" "$ZARN_UI_PROMPT_LOG" \
    "$bin/zarnreg" || { cat "$work/manager.log"; exit 1; }
wait "$manager"
rc=$?
manager=
echo "manager ended with $rc"
[ "$rc" -eq 0 ] || exit 1
echo "remote desktop check passed"
