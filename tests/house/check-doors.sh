#!/usr/bin/env bash
# The house's doors, checked from the sources: the front ends (cli/, ui/) include only the engine's public
# headers (engine/include/datesort/), and no build file of theirs reaches into engine/src; the engine's
# public headers include no private one. Prints each breach and fails when there is one.
set -u
root=${1:?usage: check-doors.sh SOURCE_ROOT}
cd "$root" || exit 2
status=0
breach() { echo "house: $*"; status=1; }

# The quoted includes of a file, one a line.
includes() { sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"; }

mapfile -t private < <(cd engine/src && find . -name '*.h' | sed 's|^\./||')
is_private() {
    local include=$1 p
    for p in "${private[@]}"; do
        [ "$include" = "$p" ] || [ "$include" = "${p##*/}" ] && [ ! -e "$(dirname "$2")/$include" ] && return 0
    done
    return 1
}

while IFS= read -r -d '' file; do
    while IFS= read -r include; do
        if is_private "$include" "$file"; then breach "$file includes the engine's private header $include"; fi
    done < <(includes "$file")
done < <(find cli ui \( -name '*.cpp' -o -name '*.h' -o -name '*.in' \) -print0)

while IFS= read -r -d '' file; do
    grep -n 'engine/src' "$file" | while IFS= read -r line; do
        echo "house: $file:$line reaches into engine/src"
    done
    grep -q 'engine/src' "$file" && status=1
done < <(find cli ui -name CMakeLists.txt -print0)

for file in engine/include/datesort/*.h; do
    while IFS= read -r include; do
        case $include in
        datesort/*) ;;
        *) breach "$file, a public header, includes $include" ;;
        esac
    done < <(includes "$file")
done

[ $status -eq 0 ] && echo "house: every front end comes in by the public door"
exit $status
