#!/usr/bin/env bash
# Builds the installer from the Windows build, installs it silently under wine, runs the installed
# datesort.exe on a page, and uninstalls it silently again, checking what each step leaves: the user's PATH
# of any length and either type kept, the install refused while Datesort runs, an older version replaced,
# and the silent uninstaller done when it returns.
#   check-installer.sh BUILD WINE_RUN      (WINEPREFIX: the wine prefix to install into)
set -euo pipefail
build=$(cd "$1" && pwd) wineRun=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?the wine prefix to install into}"

fail() { echo "check-installer: $*" >&2; exit 1; }
# A step that fails outside a check says which, rather than ending the test without a word.
trap 'echo "check-installer: line $LINENO failed (status $?): $BASH_COMMAND" >&2' ERR

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source/packaging/windows/package.sh" "$build" "$work" >/dev/null
setup=$(ls "$work"/datesort-*-setup.exe)

installed="$WINEPREFIX/drive_c/Program Files/Datesort"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Datesort"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Datesort'
rm -rf "$installed" "$menu"

# The user's own PATH before: whatever the installer adds must go again, and nothing else with it.
userEnv='HKCU\Environment'
"$wineRun" reg add "$userEnv" /v Path /t REG_EXPAND_SZ /d 'C:\keep;C:\also' /f >/dev/null
userPath() { "$wineRun" reg query "$userEnv" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_EXPAND_SZ *//p'; }
# "_?=" runs the uninstaller in place and waits for it; in place it cannot remove itself. It takes the
# rest of the command line unquoted, so the folder's name goes in two arguments, joined by wine's blank.
uninstall() { "$wineRun" "C:\\Program Files\\Datesort\\uninstall.exe" /S '_?=C:\Program' 'Files\Datesort'; }

"$wineRun" "$setup" /S
for file in datesort.exe README.txt LICENSE.txt installed uninstall.exe; do
    [ -f "$installed/$file" ] || fail "not installed: $file"
done
[ -f "$menu/Uninstall Datesort.lnk" ] || fail "no Start-menu entry for the uninstaller"
if [ -n "$(find "$build" -name datesort-gui.exe -path '*ui*' -print -quit)" ]; then
    [ -f "$installed/datesort-gui.exe" ] || fail "not installed: datesort-gui.exe"
    [ -f "$menu/Datesort.lnk" ] || fail "no Start-menu entry for the window"
fi
"$wineRun" reg query "$key" /v DisplayVersion >/dev/null || fail "not in the list of installed programs"
"$wineRun" reg query "$key" /v DisplayIcon | grep -qi 'Datesort\\.*\.exe,0' || fail "no DisplayIcon in the list of installed programs"
size=$("$wineRun" reg query "$key" /v EstimatedSize | tr -d '\r' | sed -n 's/.*REG_DWORD *//p')
[ -n "$size" ] && [ $((size)) -gt 100 ] || fail "no EstimatedSize (in KiB) in the list of installed programs: '$size'"
# The link to the project's web page is the build's one address, and none where the build names none.
homepage=$(sed -n 's/^DATESORT_HOMEPAGE_URL:STRING=//p' "$build/CMakeCache.txt")
about=$("$wineRun" reg query "$key" /v URLInfoAbout 2>/dev/null | tr -d '\r' | sed -n 's/^ *URLInfoAbout *REG_SZ *//p') || true
[ "$about" = "$homepage" ] || fail "URLInfoAbout is '$about', the build's web page '$homepage'"
[ "$(userPath)" = 'C:\keep;C:\also' ] || fail "a silent install without /PATH changed the user's PATH: $(userPath)"
grep -q 'Documents' "$installed/installed" || fail "the marker of an install is not the window's"
"$wineRun" reg query "$key" /v QuietUninstallString | tr -d '\r' |
    grep -qF '"C:\Program Files\Datesort\uninstall.exe" /S _?=C:\Program Files\Datesort' ||
    fail "the quiet uninstall does not run in place, so that its caller waits for it"

# The installed program converts a page as the build's does.
"$wineRun" "C:\\Program Files\\Datesort\\datesort.exe" --stdout - <"$source/tests/data/cli-basic.html" \
    >"$work/sorted" 2>/dev/null
cmp "$work/sorted" "$source/tests/data/cli-basic.sorted" || fail "the installed datesort.exe sorts differently"

temp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
rm -rf "$temp"/~nsu*.tmp
uninstall
# Done when it returns: only the running uninstaller's own file may stay, and it goes when Windows starts.
left=$(cd "$installed" && ls -A)
[ "$left" = uninstall.exe ] || fail "left after uninstalling: $left"
"$wineRun" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations |
    tr -d '\r' | grep -qi 'Datesort\\uninstall.exe' || fail "the uninstaller's own file is not removed at the next start"
[ -z "$(ls -A "$temp" | grep '^~nsu')" ] || fail "the silent uninstaller left $(ls -A "$temp" | grep '^~nsu')"
[ ! -e "$menu" ] || fail "the Start-menu folder is left"
if "$wineRun" reg query "$key" >/dev/null 2>&1; then
    fail "still in the list of installed programs"
fi
[ "$(userPath)" = 'C:\keep;C:\also' ] || fail "uninstalling changed the user's PATH: $(userPath)"
rm -rf "$installed"

# Asked for, the folder goes on the user's PATH, so that a console finds datesort; uninstalling takes
# it off again and leaves the rest.
"$wineRun" "$setup" /S /PATH
[ "$(userPath)" = 'C:\keep;C:\also;C:\Program Files\Datesort' ] || fail "/PATH did not add the folder: $(userPath)"
"$wineRun" cmd /c "datesort --version" </dev/null | tr -d '\r' | grep -q '^datesort ' ||
    fail "datesort is not found from a console after /PATH"
uninstall
[ "$(userPath)" = 'C:\keep;C:\also' ] || fail "uninstalling did not take the folder off the PATH: $(userPath)"
rm -rf "$installed"

# The PATH goes through whole, whatever its length (NSIS's own strings end at 1024 characters) and type,
# and uninstalling gives back the very text; a PATH that names the folder already is left alone.
pathOf() { # LENGTH: a PATH of about that many characters, of folders C:\Tools\00000, C:\Tools\00001, ...
    awk -v n="$1" 'BEGIN { for (i = 0; length(s) < n; i++) s = s (i ? ";" : "") sprintf("C:\\Tools\\%05d", i)
        s = substr(s, 1, n); sub(/;$/, "", s); print s }'
}
typeOfPath() { "$wineRun" reg query "$userEnv" /v Path | tr -d '\r' | sed -n 's/^ *Path *\(REG_[A-Z_]*\).*/\1/p'; }
valueOfPath() { "$wineRun" reg query "$userEnv" /v Path | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p'; }
for length in 10 1010 2510 8000; do
    for type in REG_EXPAND_SZ REG_SZ; do
        before=$(pathOf "$length")
        "$wineRun" reg add "$userEnv" /v Path /t "$type" /d "$before" /f >/dev/null
        "$wineRun" "$setup" /S /PATH || fail "/PATH with a $type PATH of ${#before} characters failed"
        [ "$(valueOfPath)" = "$before;C:\Program Files\Datesort" ] ||
            fail "/PATH changed a $type PATH of ${#before} characters into one of $(valueOfPath | wc -c)"
        [ "$(typeOfPath)" = "$type" ] || fail "/PATH made a $type PATH $(typeOfPath)"
        uninstall
        [ "$(valueOfPath)" = "$before" ] || fail "uninstalling did not give back a $type PATH of ${#before} characters"
        [ "$(typeOfPath)" = "$type" ] || fail "uninstalling made a $type PATH $(typeOfPath)"
        rm -rf "$installed"
    done
done
already='C:\keep;c:\program files\datesort\;C:\also'
"$wineRun" reg add "$userEnv" /v Path /t REG_EXPAND_SZ /d "$already" /f >/dev/null
"$wineRun" "$setup" /S /PATH
[ "$(valueOfPath)" = "$already" ] || fail "/PATH added the folder to a PATH that had it: $(valueOfPath)"
uninstall
[ "$(valueOfPath)" = "$already" ] || fail "uninstalling took off a folder the installer had not added: $(valueOfPath)"
rm -rf "$installed"
"$wineRun" reg delete "$userEnv" /v Path /f >/dev/null

# An older version replaced: while one of its programs runs, the install is refused (status 2) and changes
# nothing; closed, the new version takes its place, with nothing of the old one left.
makensis -V1 -DVERSION=0.9.0 -DBUILD="$build" -DSOURCE="$source" -DOUTFILE="$work/old-setup.exe" \
    -DHOMEPAGE=https://old.example.org "$source/packaging/windows/datesort.nsi"
"$wineRun" "$work/old-setup.exe" /S || fail "the older version did not install"
echo "the readme an older version installed" >"$installed/README.md"
version() { "$wineRun" reg query "$key" /v DisplayVersion | tr -d '\r' | sed -n 's/.*REG_SZ *//p'; }
[ "$(version)" = 0.9.0 ] || fail "the older version is not installed"
# The installed program runs while its sorted page, larger than a pipe holds, waits for a reader: its
# first byte shows it is running, and it ends once the rest has been read.
awk 'BEGIN { for (i = 0; i < 100000; i++) print "<p>June 1, 2009 a line of the page</p>" }' >"$work/big.html"
mkfifo "$work/output"
"$wineRun" "C:\\Program Files\\Datesort\\datesort.exe" -q --stdout 'Z:'"$work/big.html" >"$work/output" &
running=$!
exec 3<"$work/output"
head -c 1 <&3 >/dev/null || fail "the installed datesort.exe did not start"
status=0
"$wineRun" "$setup" /S || status=$?
[ "$status" = 2 ] || fail "installing over a running Datesort gave status $status, not 2"
[ "$(version)" = 0.9.0 ] || fail "the refused install changed the installed version to $(version)"
status=0
uninstall || status=$?
[ "$status" = 2 ] || fail "uninstalling a running Datesort gave status $status, not 2"
[ -f "$installed/datesort.exe" ] && "$wineRun" reg query "$key" >/dev/null 2>&1 ||
    fail "the refused uninstall removed something"
cat <&3 >/dev/null
exec 3<&-
wait "$running" || fail "the installed datesort.exe failed"
# Wine's server lets go of an ended program's file a moment after the program is gone: until then the
# installer still refuses, with its status for a running Datesort.
for _ in $(seq 100); do
    status=0
    "$wineRun" "$setup" /S || status=$?
    [ "$status" = 2 ] || break
    sleep 0.1
done
[ "$status" = 0 ] || fail "installing over the older version, closed, gave status $status"
[ "$(version)" = "$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")" ] ||
    fail "installing over the older version gave $(version)"
[ ! -e "$installed/README.md" ] || fail "the older version's README.md is left"
cmp -s "$installed/datesort.exe" "$build/cli/datesort.exe" || fail "datesort.exe is not the new one"
uninstall
[ "$(cd "$installed" && ls -A)" = uninstall.exe ] || fail "left after uninstalling the upgrade: $(cd "$installed" && ls -A)"
rm -rf "$installed"
echo "installed, ran and uninstalled $(basename "$setup")"
