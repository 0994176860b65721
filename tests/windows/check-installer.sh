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

# The user's own PATH before: whatever the installer adds must go again, and nothing else with it.
userEnv='HKCU\Environment'
"$wineRun" reg add "$userEnv" /v Path /t REG_EXPAND_SZ /d 'C:\keep;C:\also' /f >/dev/null
userPath() { "$wineRun" reg query "$userEnv" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/^ *Path *REG_EXPAND_SZ *//p'; }
# "_?=" runs the uninstaller in place and waits for it; in place it cannot remove itself. It takes the
# rest of the command line unquoted, so the folder's name goes in two arguments, joined by wine's blank.
uninstall() { "$wineRun" "C:\\Program Files\\Datesort\\uninstall.exe" /S '_?=C:\Program' 'Files\Datesort'; }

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
"$wineRun" reg query "$key" /v DisplayIcon | grep -qi 'Datesort\\.*\.exe,0' || fail "no DisplayIcon in the list of installed programs"
size=$("$wineRun" reg query "$key" /v EstimatedSize | tr -d '\r' | sed -n 's/.*REG_DWORD *//p')
[ -n "$size" ] && [ $((size)) -gt 100 ] || fail "no EstimatedSize (in KiB) in the list of installed programs: '$size'"
# The link to the project's web page is the build's one address, and none where the build names none.
homepage=$(sed -n 's/^DATESORT_HOMEPAGE_URL:STRING=//p' "$build/CMakeCache.txt")
about=$("$wineRun" reg query "$key" /v URLInfoAbout 2>/dev/null | tr -d '\r' | sed -n 's/^ *URLInfoAbout *REG_SZ *//p') || true
[ "$about" = "$homepage" ] || fail "URLInfoAbout is '$about', the build's web page '$homepage'"
[ "$(userPath)" = 'C:\keep;C:\also' ] || fail "a silent install without /PATH changed the user's PATH: $(userPath)"

# The installed program converts a page as the build's does.
"$wineRun" "C:\\Program Files\\Datesort\\datesort.exe" --stdout - <"$source/tests/data/cli-basic.html" \
    >"$work/sorted" 2>/dev/null
cmp "$work/sorted" "$source/tests/data/cli-basic.sorted" || fail "the installed datesort.exe sorts differently"

uninstall
left=$(cd "$installed" && ls -A)
[ "$left" = uninstall.exe ] || fail "left after uninstalling: $left"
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
"$wineRun" reg delete "$userEnv" /v Path /f >/dev/null
echo "installed, ran and uninstalled $(basename "$setup")"
