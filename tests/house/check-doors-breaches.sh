#!/usr/bin/env bash
# The house check itself, proven on copies of the sources with one breach planted in each: every breach
# makes check-doors.sh fail and name the file, and the untouched copy passes.
set -u
root=${1:?usage: check-doors-breaches.sh SOURCE_ROOT}
check=$root/tests/house/check-doors.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# A copy of the folders the check reads.
fresh() {
    rm -rf "$work/tree" && mkdir -p "$work/tree/engine"
    cp -r "$root/cli" "$root/ui" "$work/tree/" && cp -r "$root/engine/include" "$root/engine/src" "$work/tree/engine/"
}

fresh
if ! out=$("$check" "$work/tree" 2>&1); then echo "FAIL the untouched sources: $out"; status=1; fi

# Each case: what it plants (appended to a file), and the file the check must name.
cases=(
    "cli/Cli.cpp|#include \"UDefaults.h\"|cli/Cli.cpp"
    "cli/Cli.cpp|#include \"PageScan.h\"|cli/Cli.cpp"
    "cli/CMakeLists.txt|target_link_libraries(datesort_cli PRIVATE datesort::form)|cli/CMakeLists.txt"
    "ui/form/UDefaults.cpp|#include <filesystem>|ui/form/UDefaults.cpp"
    "ui/qt/main.cpp|#include <unistd.h>|ui/qt/main.cpp"
    "ui/win32/main.cpp|#include <sys/stat.h>|ui/win32/main.cpp"
    "engine/include/datesort/Convert.h|#include \"SortPass.h\"|Convert.h"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r file line named <<<"$entry"
    fresh
    printf '%s\n' "$line" >>"$work/tree/$file"
    if out=$("$check" "$work/tree" 2>&1); then
        echo "FAIL $line in $file passed the check"
        status=1
    elif ! grep -q "$named" <<<"$out"; then
        echo "FAIL $line in $file: the check did not name $named: $out"
        status=1
    fi
done
[ $status -eq 0 ] && echo "house: every planted breach is caught"
exit $status
