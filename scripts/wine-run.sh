#!/usr/bin/env bash
# Runs a Windows program under wine for the Windows build's tests:
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]   runs it (the build's CMAKE_CROSSCOMPILING_EMULATOR)
#   scripts/wine-run.sh --start                 makes the wine prefix if needed and keeps wine's server up
#   scripts/wine-run.sh --stop                  stops wine's server
# The prefix is WINEPREFIX when set, else "wine" in the current folder's build folder (CTest and the build
# run from there). Wine writes no warnings of its own into the program's output, and gets no display, so
# a program that crashes cannot open an error window that waits for a click.
set -euo pipefail
. "$(dirname "$0")/wine-common.sh"

if [ -z "${WINEPREFIX:-}" ]; then
    folder=$PWD
    # CTest runs a test in the folder of its CMakeLists.txt inside the build; the prefix is at the top.
    while [ "$folder" != / ] && [ ! -f "$folder/CMakeCache.txt" ]; do folder=$(dirname "$folder"); done
    [ "$folder" = / ] && folder=$PWD
    export WINEPREFIX=$folder/wine
fi
export_wine_quiet
unset DISPLAY WAYLAND_DISPLAY

wine=$(find_wine)
wine=${wine:-/usr/lib/wine/wine64}
wineserver=$(find_wineserver)

# Starts wine's server for this prefix, kept for 30 s after its last program, and wine's services when the
# server is new, making the prefix when there is none. Standard streams on /dev/null: the server and the
# services outlive the program, and would otherwise hold the pipes of whoever started them (CTest and the
# build wait for those to close). Neither may hold the lock either.
start_locked() {
    status=0
    "$wineserver" -p30 </dev/null >/dev/null 2>&1 9>&- || status=$?
    # 2: a server was running already, with its services.
    if [ "$status" -ne 2 ] || [ ! -f "$WINEPREFIX/system.reg" ]; then
        "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- || true
    fi
}
start() {
    mkdir -p "$WINEPREFIX"
    with_prefix_lock start_locked
}

case "${1:-}" in
    --start) start ;;
    # Waits for the server to be gone, so that a run right after cannot meet it half way down.
    --stop) "$wineserver" -k 2>/dev/null && "$wineserver" -w 2>/dev/null || true ;;
    "") echo "usage: $0 PROGRAM.exe [ARGS...] | --start | --stop" >&2; exit 2 ;;
    *)
        start
        exec "$wine" "$@"
        ;;
esac
