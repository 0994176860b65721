#!/usr/bin/env bash
# Drives the real datesort-gui in a virtual X server with keys alone, as a user without a mouse would: Tab
# to "Select an input file", Enter, the page's path typed into the file dialog, Enter, the stopper typed
# over in StopEdt, then Ctrl+Enter. Checks the sorted page, that the window lies wholly on its screen, and
# that the program wrote nothing into its fresh home folder.
#   check-window-keys.sh CASE GUI
# CASE: plain (no window manager), openbox, scaled (QT_SCALE_FACTOR=2 on a 1920x1080 screen, openbox),
# scaled-1280 and scaled-800 (the same on 1280x1024 and 800x600 screens, smaller than the scaled form, which
# scrolls in the window), close (openbox: a large page, closed with Alt+F4 while its output is written: the
# program ends at once, status 0, the old output as it was and no temporary file left),
# argument (the page given as the program's argument, as a file manager's "Open with" does: Ctrl+Enter
# alone converts it, with the default stopper).
# Exits 77 when Xvfb, xdotool, xwininfo or (for openbox) openbox is missing.
set -euo pipefail
case_name=${1:?usage: check-window-keys.sh CASE GUI}
gui=${2:?}
wm=openbox
screen=1024x768
scale=
case $case_name in
plain) wm= ;;
openbox) ;;
scaled) screen=1920x1080 scale=2 ;;
scaled-1280) screen=1280x1024 scale=2 ;;
scaled-800) screen=800x600 scale=2 ;;
close) ;;
argument) ;;
*) echo "check-window-keys: unknown case '$case_name'" >&2; exit 2 ;;
esac
for tool in Xvfb xdotool xwininfo xdpyinfo $wm; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL ($case_name): $*" >&2
    [ -s "$work/gui.err" ] && sed 's/^/  window: /' "$work/gui.err" >&2
    exit 1
}
wait_until() { # TENTHS COMMAND...: true once COMMAND succeeds within TENTHS tenths of a second
    local tries=$1
    shift
    for ((; tries > 0; tries--)); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# -noreset: a server whose last client leaves starts over, and drops whoever connects meanwhile; here the
# probe below is the last client, and the window (or the window manager) the next.
Xvfb -displayfd 9 -screen 0 "${screen}x24" -nolisten tcp -noreset 9>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_until 300 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
wait_until 300 xdpyinfo || fail "Xvfb does not answer on $DISPLAY"
if [ -n "$wm" ]; then
    # A loaded machine can keep the window manager from coming up in time, or make it give up: three tries.
    started=false
    for attempt in 1 2 3; do
        "$wm" --sm-disable >"$work/wm.log" 2>&1 &
        pids+=($!)
        if wait_until 200 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'; then
            started=true
            break
        fi
        kill "${pids[-1]}" 2>/dev/null || true
    done
    $started || fail "$wm did not start: $(tail -n 3 "$work/wm.log")"
fi

# A copy of the program in a folder of its own (a build tree's: "Sorted Files" goes beside it), a page in
# the home folder's Documents, and nothing else in the home folder.
mkdir -p "$work/Datesort" "$work/home/Documents" "$work/runtime"
chmod 700 "$work/runtime"
cp "$gui" "$work/Datesort/datesort-gui"
printf '%s\n' 'head' '<p>June 13, 2009 b' '<p>June 12, 2009 a' 'End of news' '</body>' >"$work/news.html"
if [ "$case_name" = close ]; then
    # Large enough that its output takes a while to write: 200 MB of short dated sections.
    awk 'BEGIN { f = sprintf("%200s", ""); gsub(/ /, "x", f); print "<html>";
                 for (i = 0; i < 1000000; i++) printf "<p>June %d, %d %s\n", 1 + i % 28, 1900 + i % 200, f }' \
        >"$work/news.html"
    mkdir -p "$work/Datesort/Sorted Files"
    echo "the old output" >"$work/Datesort/Sorted Files/news.html"
fi
before=$(cd "$work/home" && find . | sort)
page_argument=
[ "$case_name" = argument ] && page_argument=$work/news.html
env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CACHE_HOME="$work/cache" LC_ALL=C.UTF-8 ${scale:+QT_SCALE_FACTOR=$scale} \
    "$work/Datesort/datesort-gui" ${page_argument:+"$page_argument"} >"$work/gui.out" 2>"$work/gui.err" &
gui_pid=$!
pids+=($gui_pid)
wait_until 300 xdotool search --onlyvisible --name '^Datesort-gui$' || fail "no window named Datesort-gui"
main=$(xdotool search --onlyvisible --name '^Datesort-gui$' | head -n 1)
wait_until 300 test -d "$work/Datesort/Sorted Files" || fail "the window did not make its output folder"
sleep 0.5

# The window, frame and all, lies on the screen.
info=$(xwininfo -id "$main")
x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
w=$(awk '/^ *Width:/ {print $2}' <<<"$info")
h=$(awk '/^ *Height:/ {print $2}' <<<"$info")
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "${screen%x*}" ] && [ $((y + h)) -le "${screen#*x}" ] ||
    fail "the window at $x,$y ${w}x$h is not wholly on the ${screen} screen"

if [ "$case_name" = argument ]; then
    # The page is chosen already; the default stopper finds no foot, so the last lines go with the last
    # section.
    xdotool key --window "$main" ctrl+Return
    wait_until 300 test -s "$work/Datesort/Sorted Files/news.html" || fail "Ctrl+Enter converted nothing"
    expected=$(printf '%s\r\n' 'head' '<p>June 12, 2009 a' 'End of news' '</body>' '<p>June 13, 2009 b' | od -An -c)
    [ "$(od -An -c "$work/Datesort/Sorted Files/news.html")" = "$expected" ] || fail "the sorted page is not as expected"
    echo "ok ($case_name)"
    exit 0
fi

# Keys only, with the focus where the window puts it (ListBox1): Tab, Tab to InputBtn.
xdotool key --window "$main" Tab Tab Return
wait_until 300 sh -c "[ \$(xdotool search --onlyvisible --class datesort-gui | wc -l) -gt 1 ]" || fail "Enter on InputBtn opened no dialog"
sleep 0.5
# Keys typed before the dialog's name field has the focus are lost, which a loaded machine can delay: while
# the dialog stays open the path is typed again, over whatever the field holds.
dialog_closed() { [ "$(xdotool search --onlyvisible --class datesort-gui | wc -l)" -eq 1 ]; }
for attempt in 1 2 3; do
    xdotool type --delay 10 "$work/news.html"
    xdotool key Return
    wait_until 100 dialog_closed && break
    xdotool key ctrl+a
done
dialog_closed || fail "the file dialog did not close"
sleep 0.3
# On to StopEdt (OutputBtn, StopEdt), which selects its text when tabbed into: type the foot over it.
xdotool key Tab Tab
xdotool type --delay 10 'End of news'
xdotool key ctrl+Return
if [ "$case_name" = close ]; then
    temporary() { find "$work/Datesort/Sorted Files" -name '.news.html.*' | grep -q .; }
    wait_until 600 temporary || fail "no output was being written"
    # The window may be gone before xdotool has sent the keys' releases (BadWindow): what counts is below.
    xdotool key --window "$main" alt+F4 || true
    for ((tries = 100; tries > 0; tries--)); do kill -0 "$gui_pid" 2>/dev/null || break; sleep 0.1; done
    ! kill -0 "$gui_pid" 2>/dev/null || fail "the program did not end when its window was closed"
    status=0
    wait "$gui_pid" || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    [ "$(cat "$work/Datesort/Sorted Files/news.html")" = "the old output" ] || fail "the old output was changed"
    left=$(ls -A "$work/Datesort/Sorted Files")
    [ "$left" = news.html ] || fail "left in the output folder: $left"
    echo "ok ($case_name)"
    exit 0
fi
wait_until 300 test -s "$work/Datesort/Sorted Files/news.html" || fail "Ctrl+Enter converted nothing"
expected=$(printf '%s\r\n' 'head' '<p>June 12, 2009 a' '<p>June 13, 2009 b' 'End of news' '</body>' | od -An -c)
[ "$(od -An -c "$work/Datesort/Sorted Files/news.html")" = "$expected" ] || fail "the sorted page is not as expected"
# The window's own files: none (its dialogs keep no history).
after=$(cd "$work/home" && find . | sort)
[ "$before" = "$after" ] || fail "the window wrote into its home folder: $(comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' ')"
echo "ok ($case_name)"
