#!/usr/bin/env bash
# Runs a command that drives a Windows window under wine, on a virtual X display with a window manager:
#   scripts/wine-gui-test.sh COMMAND [ARGS...]
# Starts Xvfb on a free display and openbox on it, makes the wine prefix WINEPREFIX when it is missing (a
# prefix of the window tests' own, never the console tests': a server with a display must not serve
# them), runs COMMAND with DISPLAY, WINEPREFIX, WINEDEBUG and WINE (the wine loader) set, then stops wine,
# openbox and Xvfb, whatever happened. COMMAND gets WINE_GUI_TIMEOUT seconds (default 150).
# Exits 77 with the reason when Xvfb, openbox, xdotool, ImageMagick or wine is missing.
set -euo pipefail
. "$(dirname "$0")/wine-common.sh"

skip() {
    echo "wine-gui-test: skipped: $1 (scripts/install-deps.sh windows windows-gui installs it)"
    exit 77
}
[ $# -gt 0 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
for tool in Xvfb openbox xdotool xwininfo xprop xdpyinfo import convert flock timeout; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing"
done
wine=$(find_wine)
[ -n "$wine" ] || skip "wine is missing"
wineserver=$(find_wineserver)
[ -x "$wineserver" ] || skip "wineserver is missing"
: "${WINEPREFIX:?set WINEPREFIX to the wine prefix of the window tests}"

work=$(mktemp -d)
pids=()
cleanup() {
    # Wine first: a program still up (or a crash window) would hold the display.
    WINEPREFIX=$WINEPREFIX timeout 20 "$wineserver" -k 2>/dev/null || true
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb takes a free display itself and writes its number once it serves it: tests that start at the same
# moment never share one (looking for a free number first, two of them could pick the same). -noreset: a
# server whose last client leaves starts over and drops whoever connects meanwhile, here openbox after the probe.
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset 9>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_until 300 test -s "$work/display" || { cat "$work/xvfb.log" >&2; echo "wine-gui-test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
wait_until 100 xdpyinfo || { cat "$work/xvfb.log" >&2; echo "wine-gui-test: Xvfb does not answer on $DISPLAY" >&2; exit 1; }
# A window manager: without one wine draws no captions and frames of its own kind, and focus is not handed on.
# A loaded machine can keep it from coming up in time: three tries.
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
for try in 1 2 3; do
    openbox --sm-disable >>"$work/openbox.log" 2>&1 &
    pids+=($!)
    wait_until 100 wm_up && break
    kill "${pids[-1]}" 2>/dev/null || true
    [ "$try" -lt 3 ] || { cat "$work/openbox.log" >&2; echo "wine-gui-test: openbox did not start" >&2; exit 1; }
done

export WINEPREFIX WINE=$wine WINESERVER=$wineserver
export_wine_quiet
make_prefix() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        timeout 120 "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- || true
        # A crash must end the program, not open a window that waits for a click.
        timeout 60 "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
            </dev/null >/dev/null 2>&1 9>&- || true
        # The server writes the registry files when it ends.
        timeout 60 "$wineserver" -w 9>&- || true
    fi
}
with_prefix_lock make_prefix
[ -f "$WINEPREFIX/system.reg" ] || { echo "wine-gui-test: the wine prefix $WINEPREFIX could not be made" >&2; exit 1; }

status=0
timeout "${WINE_GUI_TIMEOUT:-150}" "$@" || status=$?
[ "$status" -eq 124 ] && echo "wine-gui-test: $* took longer than ${WINE_GUI_TIMEOUT:-150} s" >&2
exit "$status"
