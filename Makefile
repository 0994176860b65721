# The front door. `make run` builds and starts the program, `make test` builds and runs every test.
# Each target first installs whatever Debian packages are missing (scripts/install-deps.sh).

JOBS ?= $(shell nproc)
DEPS := scripts/install-deps.sh

.PHONY: run run-web test test-windows demo bench fuzz package package-windows package-web screenshot deps release asan windows web clean

deps:
	@$(DEPS)

release: deps
	cmake --preset release >/dev/null
	cmake --build --preset release -j $(JOBS)

asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

# The Windows build (mingw-w64, static .exe files) in build/windows; its tests run under wine, the
# window's on a virtual display with openbox, driven with xdotool.
windows:
	@$(DEPS) windows windows-gui
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

# The browser build (emscripten): the window as a folder of static files in build/web/site, which any web
# server can serve; nothing in it asks for anything beyond its own folder.
web:
	@$(DEPS) web
	cmake --preset web >/dev/null
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake --build --preset web -j $(JOBS)

# Serves the browser build on this machine only and prints its address (PORT=0 takes a free port).
PORT ?= 8018
run-web: web
	scripts/serve-web.py --port $(PORT) build/web/site

# Starts the window; without a display it says so and converts the example page instead.
run: release
	@if [ -n "$${DISPLAY:-}$${WAYLAND_DISPLAY:-}" ]; then \
	    build/release/ui/datesort-gui; \
	else \
	    echo "No display: converting the example page with the command line instead."; \
	    build/release/cli/datesort -o build/release examples/news.html && echo "Sorted page: build/release/news.html"; \
	fi

# The browser tests run in the release build's suite, on the browser build. The Windows part runs where its
# tools are installed or can be (as root, install-deps installs them, as on CI); elsewhere it is skipped, and
# said so.
test: release asan web
	ctest --preset release -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	@if $(DEPS) windows windows-gui; then \
	    $(MAKE) --no-print-directory test-windows; \
	else \
	    echo "make test: SKIPPED the Windows build and its tests under wine: mingw-w64, wine and NSIS are not installed (scripts/install-deps.sh windows windows-gui)"; \
	fi

test-windows: windows
	ctest --preset windows -j $(JOBS)

demo: release
	@mkdir -p build/demo
	build/release/cli/datesort -o build/demo examples/news.html
	@echo "--- sorted page: build/demo/news.html"
	@cat build/demo/news.html

# The browser view's figures come last: the same pages converted in headless Chromium (bench/browser_bench.py),
# in the scratch folder bench/run.sh used; BENCH_QUICK=1 takes one 16 MiB page there as well.
bench: web
	@$(DEPS) bench
	bench/run.sh
	/usr/bin/python3 bench/browser_bench.py --site build/web/site --cli build/bench/cli/datesort \
	    --genpage build/bench/bench/datesort-genpage --scratch $(or $(BENCH_DIR),bench/pages) \
	    $(if $(filter 1,$(BENCH_QUICK)),--sizes 16M)

fuzz: deps
	fuzz/run.sh

# Builds the Debian package from the release build: build/release/datesort_VERSION_ARCH.deb.
package: release
	cd build/release && cpack -G DEB
	@echo "Debian package: $$(ls build/release/datesort_*.deb)"

# Builds the Windows packages from the Windows build: build/windows/datesort-VERSION-setup.exe (NSIS
# installer; /S installs silently) and build/windows/datesort-VERSION-win64.zip (portable).
package-windows: windows
	packaging/windows/package.sh build/windows

# Retakes the pictures of the window in docs/ under a virtual display: docs/screenshot.png, the Linux
# window after a conversion (SCREENSHOT_WM=openbox takes it under that window manager), and
# docs/screenshot-windows.png, the Windows window under wine and openbox, and docs/screenshot-web.png, the
# browser view in headless Chromium.
# Its prerequisites install the rest; windows installs the groups windows and windows-gui.
screenshot: release windows web
	@$(DEPS) screenshot web
	scripts/screenshot.sh build/release
	scripts/screenshot.sh --windows build/windows
	/usr/bin/python3 tests/web/browser_test.py --site build/web/site --layout build/web/layout.json \
	    --cli build/release/cli/datesort --example examples/news.html --screenshot docs/screenshot-web.png -k picture \
	    --axe build/test-tools/node_modules/axe-core/axe.min.js

# Zips the browser build: build/web/datesort-VERSION-web.zip, one folder to put on any web server.
package-web: web
	cmake --build --preset web --target package-web

clean:
	rm -rf build
