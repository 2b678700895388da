#!/bin/sh
# Runs window_test.py against the real program on a private Xvfb display with
# its own session and accessibility bus. Exits 77 (skipped) when Xvfb, D-Bus,
# xdotool, ImageMagick or pyatspi are missing.
# Usage: run_window_test.sh PAGEWRIGHT PAGEWRIGHT_SIM ARTIFACT_DIR ADDRESS
set -eu
here=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb dbus-run-session dbus-send xdotool import; do
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is missing"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "skipped: pyatspi is missing"; exit 77; }

runtime=$(mktemp -d)
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$runtime"
}
trap cleanup EXIT INT TERM

# Xvfb picks a free display itself (-displayfd), so parallel tests never share one.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$runtime/display" 2>"$runtime/xvfb.log" &
xvfb=$!
tries=0
until [ -s "$runtime/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { echo "Xvfb did not start"; cat "$runtime/xvfb.log"; exit 1; }
    sleep 0.1
done
DISPLAY=:$(cat "$runtime/display")
export DISPLAY XDG_RUNTIME_DIR="$runtime" PW_WINDOW_TEST="$here/window_test.py"
unset DBUS_SESSION_BUS_ADDRESS

# The accessibility bus must be asked for before the program starts.
dbus-run-session -- sh -c '
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
  exec /usr/bin/python3 "$PW_WINDOW_TEST" "$@"' window-test "$@"
