#!/usr/bin/env bash
# Drives datesort-gui.exe under wine as a person would (mouse and keys through xdotool), and checks what
# the window shows and writes. Run inside scripts/wine-gui-test.sh, which provides the display, the window
# manager and the wine prefix:
#   check-window.sh CASE GUI_EXE CLI_EXE
# CASE is one of: opens, colours, scaled_120_dpi, page_argument, convert, keys_convert, no_input_file,
# folder_picker, folder_picker_cancel, stopper_selected_by_tab, file_in_the_way, close_while_converting. The
# window's own record of what it showed (DATESORT_GUI_TEST_LOG) says what a user saw; every wait is bounded.
set -euo pipefail

case_name=${1:?usage: check-window.sh CASE GUI_EXE CLI_EXE}
gui_exe=${2:?}
cli_exe=${3:?}
: "${WINE:?run inside scripts/wine-gui-test.sh}"
root=$(cd "$(dirname "$0")/../../.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL ($case_name): $*" >&2
    [ -f "$work/gui.log" ] && sed 's/^/  window: /' "$work/gui.log" >&2
    # The screen as it was, for a look at what went wrong.
    import -window root "$PWD/gui-$case_name.png" 2>/dev/null && echo "  screen: $PWD/gui-$case_name.png" >&2
    exit 1
}

winpath() { # UNIX_PATH: the same file as wine's programs name it, on drive Z:
    local path=$1
    printf 'Z:%s' "${path//\//\\}"
}

# wait_until, as the other scripts that drive wine have it.
. "$root/scripts/wine-common.sh"

logged() { grep -qxF -- "$1" "$work/gui.log"; }
visible_windows() { xdotool search --onlyvisible --name '.' 2>/dev/null | sort; }
other_window_opened() { [ -n "$(comm -13 <(echo "$main") <(visible_windows))" ]; }

# Starts a copy of the program in a folder of its own, so "Sorted Files" is made there; sets main to its
# window once the first activation has set the output folder.
app=$work/Datesort
out_folder=$(winpath "$app")'\Sorted Files'
start_window() {
    launch_window
    wait_until 200 logged "OutLbl	$out_folder" || fail "the output folder was not set to $out_folder"
}
launch_window() { # [ARGUMENT...]: the program started and its window on the screen, whatever its first activation did
    mkdir -p "$app"
    cp "$gui_exe" "$app/datesort-gui.exe"
    : >"$work/gui.log"
    (cd "$app" && DATESORT_GUI_TEST_LOG=$(winpath "$work/gui.log") exec "$WINE" datesort-gui.exe "$@" \
        </dev/null >"$work/wine.out" 2>&1) &
    gui_pid=$!
    wait_until 600 xdotool search --onlyvisible --name '^Datesort-gui$' || fail "no window named Datesort-gui"
    main=$(xdotool search --onlyvisible --name '^Datesort-gui$' | head -n 1)
}

click_at() { # X Y: a click at client coordinates of the main window
    xdotool mousemove --window "$main" "$1" "$2" click 1
}

# Client-area points of the layout: the middle of a button, a panel, a free spot inside a control.
input_button=(120 204)    # InputBtn at (24+16, 184+8), 161 x 25
output_button=(124 320)   # OutputBtn at (24+16, 280+28), 169 x 25
convert_panel=(248 512)   # ConvertPnl at (24, 496), 449 x 33

dialog_active() { [ "$(xdotool getactivewindow 2>/dev/null)" != "$main" ] && other_window_opened; }

chose_page_by_dialog() { # PAGE: Tab to InputBtn, Enter, the path typed into the dialog, Enter
    xdotool key Tab Tab Return
    wait_until 100 other_window_opened || fail "Enter on InputBtn opened no dialog"
    # The dialog takes keys once it is the active window and its name field has the focus, which a loaded
    # machine can delay: keys typed before are lost, so while the dialog stays open the path is typed again,
    # over whatever the field holds.
    wait_until 100 dialog_active || true
    sleep 0.5
    for attempt in 1 2 3; do
        xdotool type --delay 5 "$(winpath "$1")"
        xdotool key Return
        wait_until 100 logged "Label4	$(winpath "$1")" && return 0
        other_window_opened || break
        xdotool key ctrl+a
    done
    fail "the chosen page is not shown in Label4"
}

pixel() { # PNG X Y: the colour at a point as "R,G,B"
    convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | sed -n 's/^0,0: *(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}

system_colour() { # NAME: the system colour that wine gives the window, as the prefix holds it ("R,G,B")
    sed -n "/^\[Control Panel\\\\\\\\Colors\]/,/^\[/ s/^\"$1\"=\"\([0-9]*\) \([0-9]*\) \([0-9]*\)\"/\1,\2,\3/p" \
        "$WINEPREFIX/user.reg"
}

case $case_name in
opens)
    start_window
    info=$(xwininfo -id "$main")
    size="$(awk '/^ *Width:/ {print $2}' <<<"$info")x$(awk '/^ *Height:/ {print $2}' <<<"$info")"
    [ "$size" = 784x571 ] || fail "client area is $size, not 784x571"
    [ -d "$app/Sorted Files" ] || fail "no folder Sorted Files beside the program"
    logged 'StopEdt	<!--msnavigation--></td></tr><!--msnavigation--></table>' || fail "StopEdt holds no default stopper"
    # Arial, or Liberation Sans with its metrics where Arial is missing; never some other face.
    while IFS=$'\t' read -r what family height face; do
        [ "$what" = Font ] || continue
        case $face in Arial | "Liberation Sans") ;; *) fail "font $family $height came out as '$face'" ;; esac
    done <"$work/gui.log"
    grep -q '^Font	Arial	16	' "$work/gui.log" || fail "no 16-pixel font for ConvertPnl"
    ;;
colours)
    start_window
    sleep 1
    info=$(xwininfo -id "$main")
    left=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
    top=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
    import -window root "$work/screen.png"
    button_face=$(system_colour ButtonFace)
    window_colour=$(system_colour Window)
    [ -n "$button_face" ] && [ -n "$window_colour" ] || fail "the prefix holds no system colours"
    # name, client x, client y, colour: free spots of each component, clear of text, bevels and borders.
    while read -r name x y colour; do
        got=$(pixel "$work/screen.png" $((left + x)) $((top + y)))
        [ "$got" = "$colour" ] || fail "$name at ($x, $y) is $got, not $colour"
    done <<ROWS
Form1 480 300 $button_face
Form1 10 540 $button_face
Memo1 460 150 255,255,221
Panel1 460 255 204,210,255
Panel1 30 190 204,210,255
Panel2 460 365 204,210,255
GroupBox1 460 470 204,210,255
GroupBox1 40 420 204,210,255
ConvertPnl 30 520 204,210,255
ListBox1 760 520 $window_colour
StopEdt 440 452 $window_colour
StaticText1 10 560 $button_face
ROWS
    # The about line's text is blue, InputBtn's caption maroon: some pixels of those colours are there.
    for row in "StaticText1 0 551 784 20 0,0,255" "InputBtn 40 192 161 25 128,0,0" "Label3 48 233 64 16 0,128,0"; do
        read -r name x y w h colour <<<"$row"
        pixels=$(convert "$work/screen.png" -crop "${w}x${h}+$((left + x))+$((top + y))" -depth 8 txt:-)
        grep -qF "($colour)" <<<"$pixels" || fail "$name shows no text in $colour"
    done
    ;;
scaled_120_dpi)
    # At 120 pixels per inch (125 %) the window scales itself, as its manifest tells Windows: the client
    # area and every font by 120/96, the look otherwise the same. The setting is the prefix's, put back after.
    "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1
    trap '"$WINE" reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1; rm -rf "$work"' EXIT
    start_window
    info=$(xwininfo -id "$main")
    size="$(awk '/^ *Width:/ {print $2}' <<<"$info")x$(awk '/^ *Height:/ {print $2}' <<<"$info")"
    [ "$size" = 980x714 ] || fail "client area at 120 dpi is $size, not 980x714"
    heights=$(awk -F'\t' '$1 == "Font" {print $3}' "$work/gui.log" | sort -un | tr '\n' ' ')
    [ "$heights" = "16 20 " ] || fail "fonts at 120 dpi are $heights pixels high, not 16 and 20"
    ;;
page_argument)
    # A page given to the program ("Open with", a page dropped on its file) is chosen as with the dialog,
    # after the defaults; "Convert and save" converts it as datesort.exe does.
    mkdir -p "$work/pages"
    cp "$root/examples/news.html" "$work/pages/news page.html"
    page=$(winpath "$work/pages/news page.html")
    launch_window "$page"
    wait_until 200 logged "OutLbl	$out_folder" || fail "the output folder was not set to $out_folder"
    wait_until 200 logged "Label4	$page" || fail "the page given is not shown in Label4"
    line_of() { grep -nxF -- "$1" "$work/gui.log" | head -n 1 | cut -d: -f1; }
    [ "$(line_of "OutLbl	$out_folder")" -lt "$(line_of "Label4	$page")" ] ||
        fail "the page was taken before the defaults were set"
    ! grep -q '^ListBox1' "$work/gui.log" || fail "one page given was converted before Convert and save"
    click_at "${convert_panel[@]}"
    wait_until 300 test -f "$app/Sorted Files/news page.html" || fail "the page given was not converted"
    mkdir -p "$work/cli"
    (cd "$work" && "$WINE" "$cli_exe" -q -o "$(winpath "$work/cli")" "$page" </dev/null >/dev/null 2>&1) ||
        fail "datesort.exe failed on the page"
    wait_until 100 cmp -s "$work/cli/news page.html" "$app/Sorted Files/news page.html" ||
        fail "the window's page differs from datesort.exe's"
    ;;
convert)
    pages=("$root/examples/news.html")
    corpus_page=${DATESORT_REAL_CORPUS:-$(dirname "$root")/shared/corpus/real}/course_eem603_frontpage_msnavigation_quiz_schedule.html
    [ -f "$corpus_page" ] && pages+=("$corpus_page")
    for page in "${pages[@]}"; do
        name=$(basename "$page")
        rm -rf "$app"
        start_window
        chose_page_by_dialog "$page"
        click_at "${convert_panel[@]}"
        wait_until 300 test -f "$app/Sorted Files/$name" || fail "$name: no converted page in Sorted Files"
        wait_until 300 grep -q '^ListBox1	.*Trailer\|^ErrorBox' "$work/gui.log" || fail "$name: no log"
        ! grep -q '^ErrorBox' "$work/gui.log" || fail "$name: the conversion failed"
        mkdir -p "$work/cli"
        (cd "$work" && "$WINE" "$cli_exe" -o "$(winpath "$work/cli")" "$(winpath "$page")" </dev/null \
            >"$work/cli.log" 2>"$work/cli.err") || fail "$name: datesort.exe failed: $(cat "$work/cli.err")"
        cmp "$work/cli/$name" "$app/Sorted Files/$name" || fail "$name: the window's page differs from datesort.exe's"
        # The log in ListBox1 is the one datesort.exe prints.
        sed -n 's/^ListBox1	//p' "$work/gui.log" >"$work/list.log"
        tr -d '\r' <"$work/cli.log" | diff - "$work/list.log" >&2 || fail "$name: ListBox1's log differs from datesort.exe's"
        WINEPREFIX=$WINEPREFIX "$WINESERVER" -k 2>/dev/null || true
        wait_until 100 sh -c "! xdotool search --onlyvisible --name '^Datesort-gui\$'"
    done
    ;;
keys_convert)
    # Keys alone: the page by Tab, Enter and the dialog, then Ctrl+Enter from InputBtn and Ctrl with the
    # keypad's Enter from Memo1, a multi-line field; the panel itself takes no focus.
    page=$root/examples/news.html
    start_window
    chose_page_by_dialog "$page"
    xdotool key ctrl+Return
    wait_until 300 test -f "$app/Sorted Files/news.html" || fail "Ctrl+Enter converted nothing"
    wait_until 300 grep -q '^ListBox1	.*Trailer' "$work/gui.log" || fail "no log after Ctrl+Enter"
    rm "$app/Sorted Files/news.html"
    # From InputBtn, Shift+Tab is Memo1; Ctrl with the keypad's Enter converts again.
    xdotool key shift+Tab ctrl+KP_Enter
    wait_until 300 test -f "$app/Sorted Files/news.html" || fail "Ctrl+keypad Enter in Memo1 converted nothing"
    ! grep -q '^ErrorBox' "$work/gui.log" || fail "a conversion failed: $(grep '^ErrorBox' "$work/gui.log")"
    [ "$(grep -c "^ListBox1	Converting file" "$work/gui.log")" -eq 2 ] || fail "not two conversions"
    (cd "$work" && mkdir -p cli && "$WINE" "$cli_exe" -q -o "$(winpath "$work/cli")" "$(winpath "$page")" </dev/null) ||
        fail "datesort.exe failed"
    cmp "$work/cli/news.html" "$app/Sorted Files/news.html" || fail "the window's page differs from datesort.exe's"
    # Keys alone never opened anything else: only the file dialog once.
    [ "$(grep -c '^OpenDialog1	' "$work/gui.log")" -eq 1 ] || fail "the file dialog was opened more than once"
    ;;
no_input_file)
    start_window
    click_at "${convert_panel[@]}"
    wait_until 100 logged 'ErrorBox	Datesort-gui	No input file selected.' || fail "no error box 'No input file selected.'"
    # The box itself is on the screen with the application title as its caption, and OK closes it.
    wait_until 100 sh -c "[ \$(xdotool search --onlyvisible --name '^Datesort-gui\$' | wc -l) -eq 2 ]" ||
        fail "no box captioned Datesort-gui on the screen"
    xdotool key Return
    wait_until 100 sh -c "[ \$(xdotool search --onlyvisible --name '^Datesort-gui\$' | wc -l) -eq 1 ]" ||
        fail "Enter did not close the error box"
    # The focus is back where it was (ListBox1): two Tabs reach InputBtn, whose dialog Escape cancels.
    xdotool key Tab Tab Return
    wait_until 100 other_window_opened || fail "after the error box the focus was not back on ListBox1"
    sleep 0.5
    xdotool key Escape
    wait_until 100 logged 'OpenDialog1	' || fail "Escape did not cancel the file dialog"
    [ "$(grep -c '^Label4	' "$work/gui.log")" -eq 1 ] || fail "Label4 changed when the dialog was cancelled"
    ;;
folder_picker | folder_picker_cancel)
    start_window
    # OutputBtn by the mouse for OK, by Tab and keypad Enter for Cancel.
    if [ "$case_name" = folder_picker ]; then
        click_at "${output_button[@]}"
        answer=Return
        expected=$out_folder
    else
        xdotool key Tab Tab Tab KP_Enter
        answer=Escape
        expected=
    fi
    wait_until 100 other_window_opened || fail "no folder dialog opened"
    sleep 1
    xdotool key "$answer"
    wait_until 100 grep -q '^BrowseFolder	' "$work/gui.log" || fail "the folder dialog did not close"
    # OK at once gives the folder the dialog opened at; without the start folder it would be the desktop's.
    logged "BrowseFolder	$expected" || fail "the folder dialog gave '$(sed -n 's/^BrowseFolder	//p' "$work/gui.log")', not '$expected'"
    [ "$(grep -c '^OutLbl	' "$work/gui.log")" -eq $([ -n "$expected" ] && echo 3 || echo 2) ] ||
        fail "OutLbl was set $(grep -c '^OutLbl	' "$work/gui.log") times"
    ;;
stopper_selected_by_tab)
    start_window
    # ListBox1, Memo1, InputBtn, OutputBtn, StopEdt: entered by Tab, its text is selected and typing replaces it.
    xdotool key Tab Tab Tab Tab
    xdotool type "Fresh foot"
    click_at "${convert_panel[@]}"
    wait_until 100 grep -q '^ErrorBox' "$work/gui.log" || fail "no conversion was tried"
    logged 'Text	StopEdt	Fresh foot' ||
        fail "the conversion took the stopper '$(sed -n 's/^Text	StopEdt	//p' "$work/gui.log")', not 'Fresh foot'"
    xdotool key Return
    ;;
file_in_the_way)
    # A plain file named "Sorted Files" beside the program: the system refuses the folder (183, the name
    # exists), the box says so as the window opens, and the defaults after it are not set.
    mkdir -p "$app"
    echo "not a folder" >"$app/Sorted Files"
    launch_window
    wait_until 200 grep -q '^ErrorBox' "$work/gui.log" || fail "no error box as the window opened"
    logged 'ErrorBox	Datesort-gui	I/O error 183.' || fail "the error box did not say 'I/O error 183.'"
    ! logged "OutLbl	$out_folder" || fail "OutLbl shows the folder that could not be made"
    [ "$(grep -c '^StopEdt	' "$work/gui.log")" -eq 1 ] || fail "StopEdt was given the default stopper"
    xdotool key Return
    ;;
close_while_converting)
    # A large page; clicks on the panel while it is converted start nothing more, and closing the window
    # while its output is written ends the program at once: the old output stays, no temporary file is left.
    page=$work/big.html
    # 200 MB in 2000 sections of a thousand lines: a short log (the window's test log takes a line at a time).
    awk 'BEGIN { f = sprintf("%200s", ""); gsub(/ /, "x", f); print "<html>";
                 for (i = 0; i < 2000; i++) { printf "<p>June %d, %d\r\n", 1 + i % 28, 1900 + i % 200;
                                              for (j = 0; j < 1000; j++) print f "\r" } }' >"$page"
    mkdir -p "$app/Sorted Files"
    echo "the old output" >"$app/Sorted Files/big.html"
    start_window
    chose_page_by_dialog "$page"
    click_at "${convert_panel[@]}"
    wait_until 300 grep -q '^ListBox1	Converting file big.html' "$work/gui.log" || fail "no conversion started"
    click_at "${convert_panel[@]}"
    click_at "${convert_panel[@]}"
    temporary() { find "$app/Sorted Files" -name '.big.html.*' | grep -q .; }
    wait_until 600 temporary || fail "no output was being written"
    # The window may be gone before xdotool has sent the keys' releases (BadWindow): what counts is below.
    xdotool key --window "$main" alt+F4 || true
    wait_until 100 sh -c "! xdotool search --onlyvisible --name '^Datesort-gui\$'" || fail "the window did not close"
    running() { case $(ps -o stat= -p "$gui_pid" 2>/dev/null) in "" | Z*) return 1 ;; esac; }
    for ((tries = 100; tries > 0; tries--)); do running || break; sleep 0.1; done
    ! running || fail "the program did not end"
    status=0
    wait "$gui_pid" || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    [ "$(cat "$app/Sorted Files/big.html")" = "the old output" ] || fail "the old output was changed"
    left=$(ls -A "$app/Sorted Files")
    [ "$left" = big.html ] || fail "left in the output folder: $left"
    [ "$(grep -c '^ListBox1	Converting file' "$work/gui.log")" -eq 1 ] || fail "the clicks started another conversion"
    ;;
*)
    echo "check-window: unknown case '$case_name'" >&2
    exit 2
    ;;
esac
echo "ok ($case_name)"
