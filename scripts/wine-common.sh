# shellcheck shell=bash
# What the scripts that run Windows programs under wine share; sourced, it only defines functions.

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_until() {
    local tenths=$1
    shift
    for ((i = 0; i < tenths; i++)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# Prints the wine loader, or nothing when there is none. Debian's wine64 package may leave it off the PATH.
find_wine() {
    command -v wine64 || command -v wine || { [ -x /usr/lib/wine/wine64 ] && echo /usr/lib/wine/wine64; } || true
}

# Prints wine's server (where Debian puts it when it is not on the PATH).
find_wineserver() {
    command -v wineserver || echo /usr/lib/wine/wineserver
}

# Wine writes no warnings of its own into the programs' output and leaves out Mono and Gecko, which a new
# prefix would otherwise offer to download.
export_wine_quiet() {
    export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# Runs the command with the lock of the prefix WINEPREFIX held on descriptor 9, so that tests starting at
# once never make or start one prefix together. What outlives the command (wine's server) must not inherit
# the lock: start it with 9>&-.
with_prefix_lock() {
    mkdir -p "$(dirname "$WINEPREFIX")"
    (
        flock 9
        "$@"
    ) 9>"$WINEPREFIX.lock"
}
