#!/usr/bin/env bash
# Builds the installer from the Windows build, installs it silently under wine, runs the installed
# datesort.exe on a page, and uninstalls it silently again, checking what each step leaves.
#   check-installer.sh BUILD WINE_RUN      (WINEPREFIX: the wine prefix to install into)
set -euo pipefail
build=$1 wineRun=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?the wine prefix to install into}"

fail() { echo "check-installer: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$source/packaging/windows/package.sh" "$build" "$work" >/dev/null
setup=$(ls "$work"/datesort-*-setup.exe)

installed="$WINEPREFIX/drive_c/Program Files/Datesort"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Datesort"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Datesort'
rm -rf "$installed" "$menu"

"$wineRun" "$setup" /S
for file in datesort.exe README.md LICENSE.txt uninstall.exe; do
    [ -f "$installed/$file" ] || fail "not installed: $file"
done
[ -f "$menu/Uninstall Datesort.lnk" ] || fail "no Start-menu entry for the uninstaller"
if [ -n "$(find "$build" -name datesort-gui.exe -path '*ui*' -print -quit)" ]; then
    [ -f "$installed/datesort-gui.exe" ] || fail "not installed: datesort-gui.exe"
    [ -f "$menu/Datesort.lnk" ] || fail "no Start-menu entry for the window"
fi
"$wineRun" reg query "$key" /v DisplayVersion >/dev/null || fail "not in the list of installed programs"

# The installed program converts a page as the build's does.
"$wineRun" "C:\\Program Files\\Datesort\\datesort.exe" --stdout - <"$source/tests/data/cli-basic.html" \
    >"$work/sorted" 2>/dev/null
cmp "$work/sorted" "$source/tests/data/cli-basic.sorted" || fail "the installed datesort.exe sorts differently"

# "_?=" runs the uninstaller in place and waits for it; in place it cannot remove itself. It takes the
# rest of the command line unquoted, so the folder's name goes in two arguments, joined by wine's blank.
"$wineRun" "C:\\Program Files\\Datesort\\uninstall.exe" /S '_?=C:\Program' 'Files\Datesort'
left=$(cd "$installed" && ls -A)
[ "$left" = uninstall.exe ] || fail "left after uninstalling: $left"
[ ! -e "$menu" ] || fail "the Start-menu folder is left"
if "$wineRun" reg query "$key" >/dev/null 2>&1; then
    fail "still in the list of installed programs"
fi
rm -rf "$installed"
echo "installed, ran and uninstalled $(basename "$setup")"
