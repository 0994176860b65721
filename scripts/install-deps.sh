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

# Test-only tools from npm, at pinned versions, go into build/test-tools (the browser test looks there).
AxeCoreVersion=4.14.1
npm_tools=()
ToolsDir="$(cd "$(dirname "$0")/.." && pwd)/build/test-tools"

packages=(
    cmake ninja-build g++ make pkg-config
    libxxhash-dev  # XXH3: the hash of the page's content proof, the checksum of a rewrite's journal
    libgtest-dev libgmock-dev
    libbenchmark-dev  # Google Benchmark: the release build builds the bench's tools, and a test runs them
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
        bench) packages+=(hyperfine time) ;;
        screenshot) packages+=(xdotool) ;;
        windows) packages+=(g++-mingw-w64-x86-64-posix googletest wine64 nsis zip) ;;
        # The Windows window's tests and picture, under wine; FreeSans stands in for Arial in the picture.
        windows-gui) packages+=(openbox xdotool fonts-freefont-ttf) ;;
        # The browser build, and headless Chromium driven by selenium for Debian's own /usr/bin/python3.
        # axe-core (from npm, pinned, below) checks the page's accessibility in the browser test.
        web) packages+=(emscripten chromium chromium-driver python3-selenium)
             command -v npm >/dev/null 2>&1 || packages+=(npm)
             npm_tools+=("axe-core@$AxeCoreVersion") ;;
        *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
    esac
done

# Installs the npm tools that are missing or at another version, once the Debian packages are in.
install_npm_tools() {
    local wanted=()
    for tool in "${npm_tools[@]}"; do
        local name=${tool%@*} version=${tool##*@}
        grep -qs "\"version\": \"$version\"" "$ToolsDir/node_modules/$name/package.json" || wanted+=("$tool")
    done
    [ ${#wanted[@]} -eq 0 ] && return 0
    echo "install-deps: installing ${wanted[*]} from npm into $ToolsDir"
    mkdir -p "$ToolsDir"
    npm install --prefix "$ToolsDir" --no-save --no-audit --no-fund --ignore-scripts "${wanted[@]}" </dev/null >/dev/null
}

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    install_npm_tools
    exit 0
fi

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
install_npm_tools
