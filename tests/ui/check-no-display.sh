#!/usr/bin/env bash
# Starts datesort-gui where no window can open (no display, a display that is not there, a Qt platform
# that cannot start) and checks that it says so in one line and exits 2, writing nothing.
#   check-no-display.sh GUI
set -euo pipefail
gui=${1:?usage: check-no-display.sh GUI}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# name, then the environment the program starts with (DISPLAY and WAYLAND_DISPLAY are always unset first)
while IFS='|' read -r name settings; do
    home=$work/$name
    mkdir -p "$home"
    status=0
    # shellcheck disable=SC2086 # the settings are words of VAR=VALUE
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" XDG_RUNTIME_DIR="$work" $settings \
        timeout 60 "$gui" >"$work/out" 2>"$work/err" </dev/null || status=$?
    problem=
    if [ "$status" -ne 2 ]; then
        problem="exit status $status, not 2"
    elif [ -s "$work/out" ]; then
        problem="it wrote to standard output: $(cat "$work/out")"
    elif [ "$(wc -l <"$work/err")" -ne 1 ] || ! grep -q '^datesort-gui: the window cannot open: .*datesort' "$work/err"; then
        problem="standard error is not the one line that points to datesort"
    elif [ -n "$(find "$home" -mindepth 1)" ]; then
        problem="it wrote $(find "$home" -mindepth 1 | head -n 3)"
    fi
    if [ -n "$problem" ]; then
        echo "FAIL ($name): $problem; standard error:" >&2
        sed 's/^/  /' "$work/err" >&2
        failures=$((failures + 1))
    else
        echo "ok ($name): $(cat "$work/err")"
    fi
done <<'CASES'
no-display|LC_ALL=C.UTF-8
display-not-there|DISPLAY=:987654 QT_QPA_PLATFORM=xcb
wayland-not-there|WAYLAND_DISPLAY=wayland-nowhere QT_QPA_PLATFORM=wayland
unknown-platform|QT_QPA_PLATFORM=no-such-platform
CASES
[ "$failures" -eq 0 ]
