#!/usr/bin/env bash
# Installs the Debian packages that building, testing and benchmarking need, but only those that are
# missing, so it is cheap to run before every build. Pass the names of extra groups to add them:
#   scripts/install-deps.sh            build and test
#   scripts/install-deps.sh bench      also the benchmark tools
#   scripts/install-deps.sh screenshot also what scripts/screenshot.sh drives the window with
#   scripts/install-deps.sh windows    also the Windows cross-build: mingw-w64, wine, NSIS, zip
#   scripts/install-deps.sh web        also the browser build (emscripten) and its tests (chromium, its driver)
# When another program holds the package lock (an unattended upgrade, another install), it waits for it.
set -euo pipefail

packages=(
    cmake ninja-build g++ make pkg-config
    libxxhash-dev  # XXH3: the hash of the page's content proof, the checksum of a rewrite's journal
    libgtest-dev libgmock-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    fonts-liberation
    clang libclang-rt-dev llvm
    desktop-file-utils appstream librsvg2-bin man-db groff-base dpkg-dev file lintian
    xvfb xauth imagemagick x11-utils
    # The window's tests in a virtual X server: keys typed and a window manager (ui.keys.*), and the
    # screen reader's view of it through AT-SPI on a session bus of its own (ui.accessible).
    xdotool openbox at-spi2-core dbus-bin dbus-daemon python3-pyatspi
    acl passwd  # setfacl, and useradd for the tests that run as an ordinary user
    dosfstools  # mkfs.vfat, for the test of an output folder that ignores letter case
)
for group in "$@"; do
    case "$group" in
        bench) packages+=(libbenchmark-dev hyperfine time) ;;
        screenshot) packages+=(xdotool) ;;
        windows) packages+=(g++-mingw-w64-x86-64-posix googletest wine64 nsis zip) ;;
        # The Windows window's tests and picture, under wine; FreeSans stands in for Arial in the picture.
        windows-gui) packages+=(openbox xdotool fonts-freefont-ttf) ;;
        # The browser build, and headless Chromium driven by selenium for Debian's own /usr/bin/python3.
        web) packages+=(emscripten chromium chromium-driver python3-selenium) ;;
        *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        SUDO=sudo
    else
        echo "install-deps: not root; run: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
else
    SUDO=
fi
export DEBIAN_FRONTEND=noninteractive
apt_get() { $SUDO apt-get -o DPkg::Lock::Timeout=900 "$@" </dev/null; }
# The update takes the package lists' lock, for which the timeout does not wait everywhere: it tries again.
for attempt in $(seq 90); do
    if output=$(apt_get update -qq 2>&1); then
        break
    fi
    if ! grep -q "Could not get lock" <<<"$output" || [ "$attempt" -eq 90 ]; then
        echo "$output" >&2
        exit 1
    fi
    echo "install-deps: waiting for the package lists' lock" >&2
    sleep 10
done
apt_get install -y -qq --no-install-recommends "${missing[@]}"
