#!/usr/bin/env bash
# Converts every real page with the Linux build and with datesort.exe under wine, as files and through
# standard input and output, and compares the pages and the logs byte for byte.
#   compare-with-linux.sh LINUX_DATESORT WINE_RUN DATESORT_EXE CORPUS
# Exits 77 (skipped) when there are no real pages or no Linux build.
set -euo pipefail
linux=$1 wineRun=$2 exe=$3 corpus=$4

[ -d "$corpus" ] || { echo "skipped: no real pages at $corpus"; exit 77; }
[ -x "$linux" ] || { echo "skipped: no Linux build at $linux (make release)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"
# Both in a locale whose date separator is "/".
export LC_ALL=C

pages=0
for page in "$corpus"/*.html; do
    name=$(basename "$page")
    "$linux" -o "$work/linux" "$page" >"$work/linux/$name.log"
    # Wine sees the Linux folders on drive Z:.
    "$wineRun" "$exe" -o "Z:$work/windows" "Z:$page" >"$work/windows/$name.log"
    "$linux" --stdout - <"$page" >"$work/linux/$name.out" 2>"$work/linux/$name.err"
    "$wineRun" "$exe" --stdout - <"$page" >"$work/windows/$name.out" 2>"$work/windows/$name.err"
    for kind in "" .log .out .err; do
        cmp "$work/linux/$name$kind" "$work/windows/$name$kind"
    done
    pages=$((pages + 1))
done
[ "$pages" -gt 0 ] || { echo "no .html pages in $corpus"; exit 1; }
echo "$pages pages: the same bytes from both builds"
