#!/usr/bin/env bash
# The house's doors, checked from the sources: the front ends (cli/, ui/) include only the engine's public
# headers (engine/include/datesort/), and no build file of theirs reaches into engine/src; cli/ takes nothing
# of ui/; ui/ includes no system header the door wraps; the engine's public headers include no private one. Prints each breach and fails when there is one.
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

# The command line and the window are two front ends side by side: cli/ includes no header of ui/ and
# links none of its libraries.
mapfile -t uiHeaders < <(cd ui && find . -name '*.h' -o -name '*.h.in' | sed 's|^.*/||; s|\.in$||')
while IFS= read -r -d '' file; do
    while IFS= read -r include; do
        for header in "${uiHeaders[@]}"; do
            if [ "${include##*/}" = "$header" ] && [ ! -e "cli/$include" ]; then
                breach "$file includes the window's header $include"
            fi
        done
    done < <(includes "$file")
done < <(find cli \( -name '*.cpp' -o -name '*.h' \) -print0)
if grep -nE 'datesort::(form|ui|win32_ui|web)|datesort_(form|ui|win32_ui|web)\b|ui/' cli/CMakeLists.txt; then
    breach "cli/CMakeLists.txt links or reaches into ui/"
fi

# ui/ reaches the system through the door (datesort/System.h): none of its files includes a header of the
# system calls the door already wraps (the file system, POSIX's files and processes). The site generator
# is a build-time tool, not part of any front end.
while IFS= read -r -d '' file; do
    case $file in ui/web/GenerateSite.cpp) continue ;; esac
    grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(filesystem|unistd\.h|fcntl\.h|dirent\.h|sys/[^>]*|fileapi\.h|io\.h)>' "$file" |
        while IFS= read -r line; do echo "house: $file:$line includes a system header the door wraps"; done
    grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(filesystem|unistd\.h|fcntl\.h|dirent\.h|sys/[^>]*|fileapi\.h|io\.h)>' "$file" && status=1
done < <(find ui \( -name '*.cpp' -o -name '*.h' \) -print0)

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
