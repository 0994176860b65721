#!/usr/bin/env bash
# Runs accessible_test.py on the real datesort-gui: the window as a screen reader meets it through AT-SPI,
# on a session bus of its own.
#   check-accessible.sh GUI
# Exits 77 when Xvfb, the session bus (dbus-run-session, dbus-daemon), AT-SPI's bus (at-spi2-core) or
# pyatspi (python3-pyatspi) is missing.
set -euo pipefail
gui=${1:?usage: check-accessible.sh GUI}
for tool in Xvfb xdpyinfo dbus-run-session dbus-daemon /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIP: pyatspi is missing (python3-pyatspi)"; exit 77; }
# The bus's and the registry's own notes (such as the limit of open files the bus may not raise as root)
# are no finding.
exec dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/accessible_test.py" "$gui" \
    2> >(grep -v -e '^dbus-daemon\[' -e '^SpiRegistry daemon is running' >&2)
