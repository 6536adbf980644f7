#!/bin/bash
# Without a display the program says so on standard error and ends with exit code 1.
set -u
program=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" >/dev/null 2>"$err"
code=$?
if [ "$code" -ne 1 ]; then
    echo "expected exit code 1 without a display, got $code"
    exit 1
fi
if ! grep -qi "no display" "$err"; then
    echo "standard error does not say there is no display:"
    cat "$err"
    exit 1
fi
echo "1 passed, 0 failed"
