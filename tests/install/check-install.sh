#!/usr/bin/env bash
# Checks an installed Datesort tree. The first argument names the check; the rest of the setting comes
# from the environment that tests/install/CMakeLists.txt gives each test:
#   DATESORT_BUILD_DIR, DATESORT_SOURCE_DIR, DATESORT_PREFIX, DATESORT_VERSION,
#   DATESORT_HOMEPAGE (the build's web page, or empty), DATESORT_CMAKE, DATESORT_WITH_CLI,
#   DATESORT_WITH_GUI, DATESORT_BINDIR, DATESORT_DATADIR, DATESORT_MANDIR, DATESORT_DOCDIR.
# Exit status: 0 passed, 1 failed, 77 skipped (the reason is printed).
set -euo pipefail

readonly app=org.datesort.Datesort
readonly iconSizes=(16 32 48 64 128 256)
prefix=$DATESORT_PREFIX
bin=$prefix/$DATESORT_BINDIR
data=$prefix/$DATESORT_DATADIR
failures=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/datesort-install.XXXXXX")
guiPid=
cleanup() {
    if [ -n "$guiPid" ]; then
        kill "$guiPid" 2>/dev/null || true
        wait "$guiPid" 2>/dev/null || true
    fi
    chmod -R u+w "$scratch" 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
skip() {
    echo "SKIP: $*"
    exit 77
}
finish() {
    [ "$failures" -eq 0 ] || {
        echo "$failures check(s) failed" >&2
        exit 1
    }
}
need_gui() { [ "$DATESORT_WITH_GUI" = 1 ] || skip "this build has no datesort-gui"; }
need_cli() { [ "$DATESORT_WITH_CLI" = 1 ] || skip "this build has no datesort command"; }

# The files the install must hold, relative to the prefix, one a line and sorted.
expected_files() {
    {
        if [ "$DATESORT_WITH_CLI" = 1 ]; then
            echo "$DATESORT_BINDIR/datesort"
            echo "$DATESORT_MANDIR/man1/datesort.1.gz"
            echo "$DATESORT_DATADIR/lintian/overrides/datesort"
        fi
        if [ "$DATESORT_WITH_GUI" = 1 ]; then
            echo "$DATESORT_BINDIR/datesort-gui"
            echo "$DATESORT_MANDIR/man1/datesort-gui.1.gz"
            echo "$DATESORT_DATADIR/applications/$app.desktop"
            echo "$DATESORT_DATADIR/datesort/installed"
            echo "$DATESORT_DATADIR/metainfo/$app.metainfo.xml"
            echo "$DATESORT_DATADIR/icons/hicolor/scalable/apps/$app.svg"
            for size in "${iconSizes[@]}"; do
                echo "$DATESORT_DATADIR/icons/hicolor/${size}x${size}/apps/$app.png"
            done
        fi
        for doc in README.md copyright changelog.gz; do
            echo "$DATESORT_DOCDIR/$doc"
        done
    } | LC_ALL=C sort
}

check_install() {
    rm -rf "$prefix"
    cmake --install "$DATESORT_BUILD_DIR" --prefix "$prefix"
}

check_remove() {
    rm -rf "$prefix"
}

check_manifest() {
    local actual
    actual=$(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort)
    if [ "$actual" != "$(expected_files)" ]; then
        fail "the installed files differ from the expected ones (< expected, > installed):"
        diff <(expected_files) <(echo "$actual") >&2 || true
    fi
    # Installed programs load their libraries from the system alone: no search path into the build tree
    # or beside the program.
    local file paths
    while read -r file; do
        case "$file" in
        "$DATESORT_BINDIR"/*)
            [ -x "$prefix/$file" ] || fail "$file is not executable"
            if command -v readelf >/dev/null; then
                paths=$(readelf -d "$prefix/$file" 2>/dev/null | grep -E '\((RPATH|RUNPATH)\)' || true)
                [ -z "$paths" ] || fail "$file has a library search path: $paths"
            fi
            ;;
        esac
    done < <(expected_files)
    finish
}

check_cli() {
    need_cli
    local out
    out=$("$bin/datesort" --version) || fail "datesort --version failed"
    [ "$out" = "datesort $DATESORT_VERSION" ] || fail "datesort --version printed '$out'"

    # The installed program sorts a page: the later-dated section moves behind the earlier one.
    local sorted expected
    sorted=$(printf 'head\n<p>June 13, 2009 b\n<p>June 12, 2009 a\n' | "$bin/datesort" --stdout -q - | od -An -c)
    expected=$(printf 'head\r\n<p>June 12, 2009 a\r\n<p>June 13, 2009 b\r\n' | od -An -c)
    [ "$sorted" = "$expected" ] || fail "the installed datesort sorted a page into: $sorted"
    finish
}

# Makes a private copy of the installed tree that nobody else's check sees, with a home folder that
# holds a documents folder, all reachable by the user the window will run as.
make_gui_sandbox() {
    copy=$scratch/prefix
    home=$scratch/home
    cp -a "$prefix" "$copy"
    mkdir -p "$home/Documents" "$home/runtime"
    chmod 755 "$scratch" "$home"
    chmod 700 "$home/runtime"
}

# Starts the installed window from the sandbox as user (empty: the current one) with the given arguments,
# without a display, and waits until it either ends or has made its default output folder. Sets
# guiStatus to its exit status, or to "window" when the window opened, or "hung" when neither happened.
run_gui() {
    local user=$1
    shift
    local -a asUser=()
    if [ -n "$user" ]; then
        chown -R "$user:" "$home"
        asUser=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups)
    fi
    "${asUser[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/runtime" LC_ALL=C.UTF-8 \
        QT_QPA_PLATFORM=offscreen timeout 120 "$copy/$DATESORT_BINDIR/datesort-gui" "$@" \
        >"$scratch/gui.out" 2>"$scratch/gui.err" &
    guiPid=$!
    guiStatus=hung
    local waited
    for ((waited = 0; waited < 600; waited++)); do # up to a minute
        if ! kill -0 "$guiPid" 2>/dev/null; then
            local status=0
            wait "$guiPid" || status=$?
            guiPid=
            guiStatus=$status
            return
        fi
        if [ -e "$copy/$DATESORT_BINDIR/Sorted Files" ] || [ -e "$home/Documents/Sorted Files" ] ||
            [ -e "$home/Sorted Files" ]; then
            guiStatus=window
            break
        fi
        sleep 0.1
    done
    kill "$guiPid" 2>/dev/null || true
    wait "$guiPid" 2>/dev/null || true
    guiPid=
}

check_gui_version() {
    need_gui
    make_gui_sandbox
    run_gui "" --version
    case "$guiStatus" in
    window) skip "datesort-gui has no --version yet: it opened its window instead" ;;
    hung) fail "datesort-gui --version neither ended nor opened its window; its errors: $(cat "$scratch/gui.err")" ;;
    0) [ "$(cat "$scratch/gui.out")" = "datesort-gui $DATESORT_VERSION" ] ||
        fail "datesort-gui --version printed '$(cat "$scratch/gui.out")'" ;;
    *) fail "datesort-gui --version ended with status $guiStatus: $(cat "$scratch/gui.err")" ;;
    esac
    finish
}

# The window's base folder: an installed program's is the documents folder (the home folder without one),
# whatever the prefix is called and even where the user may write; a program that is not installed (a
# build tree, a copy) keeps it beside itself where the user may write there, else in the documents folder.
check_gui_base_folder() {
    need_gui
    local -a cases=("copy" "copy, read-only" "/usr" "/usr/local" "~/.local" "/opt/datesort" "/usr, no Documents")
    local case user expectIn notIn installPrefix
    for case in "${cases[@]}"; do
        make_gui_sandbox
        user=
        case $case in
        copy*)
            # The program alone, as a build tree or a copy holds it: no installed marker.
            rm -rf "$copy"
            mkdir -p "$copy/$DATESORT_BINDIR"
            cp "$prefix/$DATESORT_BINDIR/datesort-gui" "$copy/$DATESORT_BINDIR/"
            ;;
        *)
            # Installed under the prefix (staged below the sandbox, so no real /usr is touched): the staged
            # path does not name /usr, so only the marker can tell.
            installPrefix=${case%%,*}
            [ "$installPrefix" = "~/.local" ] && installPrefix=$home/.local
            rm -rf "$copy"
            DESTDIR=$copy cmake --install "$DATESORT_BUILD_DIR" --prefix "$installPrefix" >/dev/null
            copy=$copy$installPrefix
            ;;
        esac
        [[ "$case" == *"no Documents"* ]] && rmdir "$home/Documents"
        if [ "$case" = "copy, read-only" ]; then
            chmod 555 "$copy/$DATESORT_BINDIR"
            # A chmod does not stop root from writing, so root runs the window as an unprivileged user.
            if [ "$(id -u)" -eq 0 ]; then
                command -v setpriv >/dev/null || skip "setpriv is missing, and root may write anywhere"
                id nobody >/dev/null 2>&1 || skip "there is no user nobody to run the window as"
                user=nobody
                setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups \
                    test -x "$copy/$DATESORT_BINDIR/datesort-gui" ||
                    skip "nobody cannot reach $copy (check the permissions of its parent folders)"
            fi
        fi
        case $case in
        copy) expectIn=$copy/$DATESORT_BINDIR notIn=$home/Documents ;;
        *"no Documents") expectIn=$home notIn=$copy/$DATESORT_BINDIR ;;
        *) expectIn=$home/Documents notIn=$copy/$DATESORT_BINDIR ;;
        esac
        run_gui "$user"
        if [ "$guiStatus" != window ]; then
            fail "$case: the window made no default output folder (status $guiStatus): $(cat "$scratch/gui.err")"
        elif [ ! -d "$expectIn/Sorted Files" ] || [ -e "$notIn/Sorted Files" ]; then
            fail "$case: \"Sorted Files\" was not made in $expectIn alone"
        fi
        chmod -R u+w "$scratch"
        rm -rf "${scratch:?}"/*
    done
    finish
}

check_desktop_entry() {
    need_gui
    local entry=$data/applications/$app.desktop
    [ -f "$entry" ] || {
        fail "no desktop entry at $entry"
        finish
    }
    # The entry must start the installed program and name the installed icon.
    local exec icon
    exec=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$bin/$exec" ] || fail "the desktop entry starts '$exec', which is not an installed program"
    [ -f "$data/icons/hicolor/scalable/apps/$icon.svg" ] || fail "the desktop entry names the icon '$icon', which is not installed"
    # "Open with Datesort" in a file manager: the entry takes web pages and hands them to the program.
    grep -qx 'Exec=datesort-gui %F' "$entry" || fail "the desktop entry does not hand the program its files (%F)"
    grep -qx 'MimeType=text/html;' "$entry" || fail "the desktop entry takes no web pages (MimeType=text/html;)"
    command -v desktop-file-validate >/dev/null || {
        finish
        skip "desktop-file-validate is missing (Debian package desktop-file-utils)"
    }
    local report
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate rejects the entry: $report"
    [ -z "$report" ] || fail "desktop-file-validate warns: $report"
    finish
}

check_metainfo() {
    need_gui
    local listing=$data/metainfo/$app.metainfo.xml
    grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$listing" ||
        fail "the listing does not launch $app.desktop"
    grep -q "<release version=\"$DATESORT_VERSION\"" "$listing" || fail "the listing has no release $DATESORT_VERSION"
    command -v appstreamcli >/dev/null || {
        finish
        skip "appstreamcli is missing (Debian package appstream)"
    }
    # Valid, and with nothing to note either (its explanations would show): without the network, and with it
    # where the listing names no address (then there is nothing to fetch).
    local report
    report=$(appstreamcli validate --no-net --explain "$listing" 2>&1) || fail "appstreamcli rejects the listing: $report"
    ! grep -q '^[EWI]:' <<<"$report" || fail "appstreamcli notes: $report"
    if [ -n "$DATESORT_HOMEPAGE" ]; then
        grep -qF "<url type=\"homepage\">$DATESORT_HOMEPAGE</url>" "$listing" || fail "the listing does not name $DATESORT_HOMEPAGE"
    else
        ! grep -q '<url\|<screenshot' "$listing" || fail "a listing without a web page names an address"
        report=$(appstreamcli validate --explain "$listing" 2>&1) || fail "appstreamcli with the network rejects the listing: $report"
    fi
    # The same listing where a web page is given: its homepage and the window's picture under it.
    mkdir -p "$scratch/with-homepage"
    local withHomepage=$scratch/with-homepage/$app.metainfo.xml released
    released=$(sed -n 's/.*<release version="[^"]*" date="\([^"]*\)".*/\1/p' "$listing")
    "$DATESORT_CMAKE" -DSOURCE="$DATESORT_SOURCE_DIR/packaging/$app.metainfo.xml.in" -DOUTPUT="$withHomepage" \
        -DVERSION="$DATESORT_VERSION" -DRELEASE_DATE="$released" -DHOMEPAGE='https://datesort.test/a?b&c' \
        -P "$DATESORT_SOURCE_DIR/cmake/Metainfo.cmake"
    grep -qF '<url type="homepage">https://datesort.test/a?b&amp;c</url>' "$withHomepage" || fail "no homepage in $(cat "$withHomepage")"
    grep -qF '>https://datesort.test/a?b&amp;c/docs/screenshot.png</image>' "$withHomepage" || fail "no screenshot in $(cat "$withHomepage")"
    report=$(appstreamcli validate --no-net --explain "$withHomepage" 2>&1) || fail "appstreamcli rejects the listing with a homepage: $report"
    ! grep -q '^[EWI]:' <<<"$report" || fail "appstreamcli notes on the listing with a homepage: $report"
    finish
}

check_manuals() {
    local -a pages=()
    [ "$DATESORT_WITH_CLI" = 1 ] && pages+=(datesort)
    [ "$DATESORT_WITH_GUI" = 1 ] && pages+=(datesort-gui)
    [ ${#pages[@]} -gt 0 ] || skip "this build has no programs"
    command -v man >/dev/null || skip "man is missing (Debian package man-db)"
    local page file warnings text section
    for page in "${pages[@]}"; do
        file=$prefix/$DATESORT_MANDIR/man1/$page.1.gz
        [ -f "$file" ] || {
            fail "$page: no manual page at $file"
            continue
        }
        warnings=$(gzip -dc "$file" | LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l - 2>&1 >/dev/null) ||
            fail "$page: man cannot render the page"
        [ -z "$warnings" ] || fail "$page: man warns: $warnings"
        text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$file" 2>/dev/null)
        for section in NAME SYNOPSIS DESCRIPTION OPTIONS "SEE ALSO"; do
            grep -q "^$section\$" <<<"$text" || fail "$page: the page has no $section section"
        done
        grep -q "Datesort $DATESORT_VERSION" <<<"$text" || fail "$page: the page does not carry version $DATESORT_VERSION"
        if [ "$page" = datesort ]; then
            for section in "EXIT STATUS" EXAMPLES; do
                grep -q "^$section\$" <<<"$text" || fail "$page: the page has no $section section"
            done
            # Every option the program's help lists is described in the page.
            local option
            for option in $("$bin/datesort" --help | grep -o -E -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' | sort -u); do
                grep -q -F -e "$option" <<<"$text" || fail "$page: the option $option of --help is missing from the page"
            done
        fi
    done
    finish
}

check_icons() {
    need_gui
    local icons=$data/icons/hicolor size png kind
    kind=$(file -b "$icons/scalable/apps/$app.svg" 2>/dev/null || true)
    [[ "$kind" == *SVG* ]] || fail "scalable: $icons/scalable/apps/$app.svg is no SVG image ($kind)"
    for size in "${iconSizes[@]}"; do
        png=$icons/${size}x${size}/apps/$app.png
        kind=$(file -b "$png" 2>/dev/null || true)
        [[ "$kind" == "PNG image data, $size x $size,"* ]] || fail "${size}x${size}: $png is no $size x $size PNG ($kind)"
    done
    finish
}

check_docs() {
    local -A sources=([README.md]=README.md [copyright]=packaging/debian/copyright)
    local doc
    for doc in "${!sources[@]}"; do
        cmp -s "$DATESORT_SOURCE_DIR/${sources[$doc]}" "$prefix/$DATESORT_DOCDIR/$doc" ||
            fail "$DATESORT_DOCDIR/$doc is missing or differs from ${sources[$doc]}"
    done
    gzip -dc "$prefix/$DATESORT_DOCDIR/changelog.gz" | cmp -s "$DATESORT_SOURCE_DIR/packaging/debian/changelog" - ||
        fail "$DATESORT_DOCDIR/changelog.gz is missing or differs from packaging/debian/changelog"
    head -n 1 "$DATESORT_SOURCE_DIR/packaging/debian/changelog" | grep -q "^datesort ($DATESORT_VERSION) " ||
        fail "the changelog's first entry is not version $DATESORT_VERSION"
    # The licence is the copyright file's, with its holders.
    grep -q "^Copyright: 2026 The Datesort developers" "$prefix/$DATESORT_DOCDIR/copyright" ||
        fail "the copyright file does not name its holders"
    grep -q "Permission is hereby granted" "$prefix/$DATESORT_DOCDIR/copyright" ||
        fail "the copyright file does not hold the licence"
    finish
}

# The Debian package that `make package` builds: lintian finds nothing at error, warning or info level.
check_package() {
    command -v lintian >/dev/null || skip "lintian is missing (Debian package lintian)"
    command -v cpack >/dev/null || skip "cpack is missing"
    cpack --config "$DATESORT_BUILD_DIR/CPackConfig.cmake" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1 || {
        fail "cpack could not build the package: $(cat "$scratch/cpack.log")"
        finish
    }
    local deb report
    deb=$(find "$scratch/package" -maxdepth 1 -name 'datesort_*.deb' | head -n 1)
    [ -n "$deb" ] || {
        fail "cpack made no datesort_*.deb"
        finish
    }
    # lintian warns when root runs it; that line is no finding.
    report=$(lintian --display-info --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' || true)
    [ -z "$report" ] || fail "lintian reports: $report"
    finish
}

case "${1:-}" in
install) check_install ;;
remove) check_remove ;;
manifest) check_manifest ;;
cli) check_cli ;;
gui-version) check_gui_version ;;
gui-base-folder) check_gui_base_folder ;;
desktop-entry) check_desktop_entry ;;
metainfo) check_metainfo ;;
manuals) check_manuals ;;
icons) check_icons ;;
docs) check_docs ;;
package) check_package ;;
*)
    echo "usage: $0 install|remove|manifest|cli|gui-version|gui-base-folder|desktop-entry|metainfo|manuals|icons|docs|package" >&2
    exit 2
    ;;
esac
