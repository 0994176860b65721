#!/usr/bin/python3
"""Serves the browser build's folder of static files on this machine only and prints its address.

    scripts/serve-web.py [--port PORT] [--isolated] [FOLDER]   (default: build/web/site, port 8018; 0 takes a free one)

Any static web server serves the site as well; this one only adds the types of its files and asks the
browser to check for a newer build each time."""
import argparse
import errno
import functools
import http.server
import pathlib
import sys


class SiteHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".css": "text/css",
                      ".svg": "image/svg+xml", ".ttf": "font/ttf", ".html": "text/html; charset=utf-8"}

    isolated = False

    def end_headers(self):
        self.send_header("Cache-Control", "no-cache")
        if self.isolated:
            # The page and its workers cross-origin isolated from the first visit (the service worker makes
            # them so from the second): shared memory, which the threaded engine needs.
            self.send_header("Cross-Origin-Opener-Policy", "same-origin")
            self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        super().end_headers()

    def log_message(self, format, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), format % args))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", nargs="?", default=str(pathlib.Path(__file__).resolve().parent.parent / "build/web/site"))
    parser.add_argument("--port", type=int, default=8018)
    parser.add_argument("--isolated", action="store_true",
                        help="serve the site cross-origin isolated (the threaded engine from the first visit)")
    arguments = parser.parse_args()
    SiteHandler.isolated = arguments.isolated
    folder = pathlib.Path(arguments.folder)
    if not (folder / "index.html").is_file():
        sys.exit(f"serve-web: no site in {folder}: build it with make web")
    handler = functools.partial(SiteHandler, directory=str(folder))
    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", arguments.port), handler)
    except OSError as error:
        if error.errno == errno.EADDRINUSE:
            sys.exit(f"serve-web: port {arguments.port} is in use by another program: "
                     "choose another with PORT=... (make run-web) or --port, or 0 for a free one")
        sys.exit(f"serve-web: cannot serve on port {arguments.port}: {error.strerror}")
    with server:
        print(f"Datesort is at http://127.0.0.1:{server.server_address[1]}/ (Ctrl-C stops the server)", flush=True)
        try:
            server.serve_forever()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    main()
