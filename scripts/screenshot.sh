#!/usr/bin/env bash
# Takes the pictures of the window in docs/ under a virtual X display: starts the program from the given
# build folder, chooses an example page through the file dialog and converts it, as a person would, then
# grabs the window's client area.
#   scripts/screenshot.sh BUILD_DIR [OUTPUT_PNG]    the Linux window, by default as docs/screenshot.png
#   scripts/screenshot.sh --windows BUILD_DIR [OUTPUT_PNG]
#                                                   the Windows window (datesort-gui.exe) under wine and
#                                                   openbox, by default as docs/screenshot-windows.png
# SCREENSHOT_WM=openbox runs the window under that window manager (the picture is the client area all the
# same). The Linux window runs installed into ~/.local of a made-up home (/home/user, in a mount namespace
# of the script's own), so its labels show ~/Documents/news.html and ~/Documents/Sorted Files. Needs Xvfb,
# xdotool, xwininfo and ImageMagick's import; the Windows window also wine, openbox and FreeSans
# (fonts-freefont-ttf), and runs in a wine prefix of its own (BUILD_DIR/wine-screenshot), not the window tests'.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: scripts/screenshot.sh [--windows] BUILD_DIR [OUTPUT_PNG]"

# The helpers come before the case below, which exits: the Linux and the Windows picture both use them.
wait_for_window() { # NAME [TRIES]: the id of the first visible window of that name, within TRIES tenths of a s
    for _ in $(seq "${2:-100}"); do
        if id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) && [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "screenshot: no window named '$1'" >&2
    return 1
}

click_at() { # WINDOW X Y: clicks at client coordinates of the window
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.5
}

grab_client_area() { # WINDOW PNG: the window's client area, without any frame
    # xwininfo's absolute place is the client area's, with or without a window manager's frame around it.
    local info x y width height
    info=$(xwininfo -id "$1")
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
    width=$(awk '/^ *Width:/ {print $2}' <<<"$info")
    height=$(awk '/^ *Height:/ {print $2}' <<<"$info")
    mkdir -p "$(dirname "$2")"
    import -window root -crop "${width}x${height}+${x}+${y}" +repage "$2"
    echo "screenshot: wrote $2"
}

# The Windows window after a conversion of the example page, on the display that wine-gui-test.sh made.
shoot_windows_window() { # BUILD_DIR PNG
    local program=$1/ui/datesort-gui.exe png=$2
    [ -f "$program" ] || { echo "screenshot: no $program; build first (make windows)" >&2; exit 1; }
    # The program in C:\Datesort and the page in C:\Pages, as on a Windows machine.
    local drive_c=$WINEPREFIX/drive_c
    rm -rf "$drive_c/Datesort" "$drive_c/Pages"
    mkdir -p "$drive_c/Datesort" "$drive_c/Pages"
    cp "$program" "$drive_c/Datesort/"
    cp "$root/examples/news.html" "$drive_c/Pages/news.html"
    # The window asks for Arial at 13 pixels, which this machine lacks. The faces wine takes for it with
    # Arial's metrics (Liberation Sans, Arimo) round the glyphs half an em wide (c, k, s, v, x, y, z, J) up to
    # 7 pixels: the memo's second line then measures 439 pixels in its 435 and wraps its last word, "sorts".
    # FreeSans, a Helvetica cut, sets that line in 422, so the memo keeps the lines its text has.
    fc-list FreeSans family | grep -q . ||
        { echo "screenshot: FreeSans is missing (scripts/install-deps.sh windows-gui installs it)" >&2; exit 1; }
    "$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /t REG_SZ /d FreeSans /f \
        </dev/null >/dev/null 2>&1
    "$WINE" 'C:\Datesort\datesort-gui.exe' </dev/null >/dev/null 2>&1 &

    # Wine is slower to bring a window up than the Linux build: 30 s.
    local main
    main=$(wait_for_window Datesort-gui 300)
    sleep 1
    # Tab to "Select an input file" and press it; type the page's path into the dialog and confirm.
    xdotool key Tab Tab Return
    sleep 1.5
    xdotool type --delay 10 'C:\Pages\news.html'
    xdotool key Return
    sleep 1
    # "Convert and save": the panel's centre.
    click_at "$main" $((24 + 224)) $((496 + 16))
    sleep 1.5
    [ -f "$drive_c/Datesort/Sorted Files/news.html" ] || { echo "screenshot: the page was not converted" >&2; exit 1; }
    xdotool mousemove --window "$main" 392 561
    sleep 0.5
    grab_client_area "$main" "$png"
}

case ${1:-} in
--windows)
    build=$(cd "${2:?$usage}" && pwd)
    out=${3:-$root/docs/screenshot-windows.png}
    # A prefix of the picture's own: its font replacement must not reach the window tests, which check
    # the faces that a plain prefix gives.
    export WINEPREFIX=$build/wine-screenshot
    status=0
    "$root/scripts/wine-gui-test.sh" "$0" --inside-wine-display "$build" "$out" || status=$?
    [ "$status" -eq 77 ] && exit 1
    exit "$status"
    ;;
--inside-wine-display)
    shoot_windows_window "$2" "$3"
    exit 0
    ;;
esac

build=$(cd "${1:?$usage}" && pwd)
linux_out=${2:-$root/docs/screenshot.png}
case $linux_out in /*) ;; *) linux_out=$PWD/$linux_out ;; esac

# The picture shows neutral paths (/home/user/Documents/news.html): the script goes on in a mount namespace
# of its own, where an empty /home holds a made-up home folder; nothing outside the namespace changes.
if [ -z "${SCREENSHOT_NAMESPACE:-}" ]; then
    if ! command -v unshare >/dev/null; then
        echo "screenshot: unshare is missing (Debian package util-linux)" >&2
        exit 1
    fi
    namespace=(unshare --mount --propagation private)
    [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
    exec "${namespace[@]}" env SCREENSHOT_NAMESPACE=1 "$0" "$build" "$linux_out"
fi
mount -t tmpfs -o mode=755 screenshot-home /home
for tool in Xvfb xdotool xwininfo import ${SCREENSHOT_WM:-}; do
    command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The page to convert: the project's example, or a small one of our own when it is not there.
page=$root/examples/news.html
if [ ! -f "$page" ]; then
    page=$work/news.html
    printf '%s\n' '<html><head><title>News</title></head><body>' \
        '<P>June 13, 2009: the second item</P>' '<P>details of the second item</P>' \
        '<P>May 2, 2009: the first item</P>' '<P>details of the first item</P>' \
        '<P>July 4, 2009: the third item</P>' '<P>details of the third item</P>' \
        '<!--msnavigation--></td></tr><!--msnavigation--></table>' '</body></html>' >"$page"
fi

# A free display from :99 up, and the window manager on it when one is asked for.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1024x700x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=":$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
if [ -n "${SCREENSHOT_WM:-}" ]; then
    "$SCREENSHOT_WM" >"$work/wm.log" 2>&1 &
    pids+=($!)
    sleep 1
fi

# The Linux window (datesort-gui) after a conversion of the example page.
shoot_linux_window() { # PNG
    local program=$build/ui/datesort-gui
    [ -x "$program" ] || { echo "screenshot: no $program; build first" >&2; exit 1; }
    # Installed as a user installs it into ~/.local, so the window works in ~/Documents: the page is
    # ~/Documents/news.html, the output folder ~/Documents/Sorted Files.
    local home=/home/user
    mkdir -p "$home/Documents" "$home/.local/bin" "$home/runtime"
    chmod 700 "$home/runtime"
    DESTDIR=$work/stage cmake --install "$build" --prefix "$home/.local" >/dev/null
    cp -a "$work/stage$home/.local/." "$home/.local/"
    cp "$page" "$home/Documents/news.html"
    page=$home/Documents/news.html
    (cd "$home" && exec env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
        LC_ALL=C.UTF-8 "$home/.local/bin/datesort-gui" >"$work/gui.log" 2>&1) &
    local gui_pid=$!
    pids+=("$gui_pid")

    local main
    main=$(wait_for_window Datesort-gui)
    sleep 1
    # "Select an input file": the button's centre, inside Panel1 at (24, 184).
    click_at "$main" $((24 + 16 + 80)) $((184 + 8 + 12))
    local dialog
    dialog=$(xdotool search --onlyvisible --class datesort-gui | grep -v "^$main\$" | head -n 1)
    [ -n "$dialog" ] || { echo "screenshot: the file dialog did not open" >&2; exit 1; }
    sleep 0.5
    # The dialog's file name field has the focus: type the page's full path and confirm.
    xdotool type --delay 20 "$page"
    xdotool key Return
    sleep 1
    # "Convert and save": the panel's centre.
    click_at "$main" $((24 + 224)) $((496 + 16))
    # Move the pointer onto the about line, where it shows the hand.
    xdotool mousemove --window "$main" 392 561
    sleep 1

    grab_client_area "$main" "$1"
    kill "$gui_pid" 2>/dev/null || true
}

shoot_linux_window "$linux_out"
