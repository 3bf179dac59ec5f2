#!/bin/bash
# on_desktop.sh PROGRAM [ARG...]: runs a test program on a desktop of its own, a virtual X
# server (on_x_server.sh) with a session bus and the accessibility bus, and ZARN_TEST_ON_X=1,
# so that its window tests run on a real X server and assistive technology (AT-SPI) can read
# it. Exit 77: the desktop tools are missing.
set -u
[ $# -ge 1 ] || { echo "usage: on_desktop.sh PROGRAM [ARG...]"; exit 2; }
if [ -z "${ZARN_ON_DESKTOP_INNER:-}" ]; then
    for tool in Xvfb dbus-run-session; do
        command -v "$tool" >/dev/null || { echo "missing $tool"; exit 77; }
    done
    ZARN_ON_DESKTOP_INNER=1 exec dbus-run-session -- \
        "$(dirname "$0")/on_x_server.sh" "$0" "$@"
fi
unset ZARN_ON_DESKTOP_INNER
bus=
if [ -x /usr/libexec/at-spi-bus-launcher ]; then
    /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
    bus=$!
fi
trap '[ -n "$bus" ] && { kill "$bus" 2>/dev/null; wait "$bus" 2>/dev/null; }' EXIT
export ZARN_TEST_ON_X=1 QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
"$@"
