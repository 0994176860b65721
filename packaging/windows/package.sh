#!/usr/bin/env bash
# Builds the Windows packages from a Windows build: the installer datesort-VERSION-setup.exe and the
# portable datesort-VERSION-win64.zip, both into OUT (default: the build folder).
#   packaging/windows/package.sh BUILD [OUT]
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "${2:-$build}" && cd "${2:-$build}" && pwd)
source=$(cd "$(dirname "$0")/../.." && pwd)

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package: no project version in $build/CMakeCache.txt" >&2; exit 1; }
# The project's web page, where the build names one (DATESORT_HOMEPAGE_URL).
homepage=$(sed -n 's/^DATESORT_HOMEPAGE_URL:STRING=//p' "$build/CMakeCache.txt")
for program in cli/datesort.exe packaging/windows/datesort-userpath.exe; do
    [ -f "$build/$program" ] || { echo "package: no $build/$program; run make windows" >&2; exit 1; }
done
# The window, once the build makes it.
gui=$build/ui/datesort-gui.exe
[ -f "$gui" ] || gui=

setup=$out/datesort-$version-setup.exe
makensis -V2 -DVERSION="$version" -DBUILD="$build" -DSOURCE="$source" -DOUTFILE="$setup" \
    ${gui:+-DGUI="$gui"} ${homepage:+-DHOMEPAGE="$homepage"} "$source/packaging/windows/datesort.nsi"

portable=datesort-$version-win64
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/$portable"
cp "$build/cli/datesort.exe" ${gui:+"$gui"} "$staging/$portable/"
cp "$source/packaging/windows/README.txt" "$staging/$portable/README.txt"
cp "$source/LICENSE" "$staging/$portable/LICENSE.txt"
rm -f "$out/$portable.zip"
# -X: no Unix owners and times of access in the archive.
(cd "$staging" && zip -q -r -X "$out/$portable.zip" "$portable")

echo "Windows installer: $setup"
echo "Windows portable archive: $out/$portable.zip"
