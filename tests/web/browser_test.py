#!/usr/bin/python3
"""The browser view in a real browser: headless Chromium driven through its driver.

    browser_test.py --site DIR --layout FILE --cli DATESORT --example PAGE [--corpus DIR] [--screenshot PNG]

It serves the site on this machine (scripts/serve-web.py), chooses pages through the page's file input as a
user does, presses ConvertPnl, and compares each downloaded page byte for byte and the log line for line
with what the command line makes of the same page. It also checks the components' places against the
layout table, the error box, several pages at once (one zip, with Chromium's default download settings),
saving into a chosen folder, a small viewport, a pasted stopper, an engine that does not load, a page beyond
the browser's memory, the progress bar and stopping a run, the keyboard, the offline copy against a server
that answers 503, a portal's page or nothing, accessibility (axe-core), that no request leaves the site's
own origin, and takes the picture of the window after a conversion. The page checks run on both of the
site's engines: BrowserViewTest on one thread (the site served plain), ThreadedBrowserViewTest on several
(served cross-origin isolated); the first also checks that the service worker makes the page isolated.

Exits 77 (a skip) with the reason when the browser, its driver or the site is not there."""
import argparse
import base64
import http.server
import io
import json
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.error
import urllib.request
import zipfile

SKIP = 77
ROOT = pathlib.Path(__file__).resolve().parents[2]
ARGS = None

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    webdriver = None

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
TIMEOUT = 60  # seconds any one awaited state of the page may take
ProbeHost = "fonts.example.org"  # where the test of the request check asks, so that its report is known
ZipName = "sorted-pages.zip"  # the one download of several sorted pages
PortalPage = b"<!doctype html><title>Sign in</title><p>Sign in to the hotel's network to go on.</p>"


def PageNames(folder):
    return sorted(p for p in pathlib.Path(folder).iterdir() if p.is_file() and p.suffix.lower() in (".html", ".htm"))


def RunCli(pages, out_folder):
    """Returns the command line's log for pages sorted into out_folder (its date separator the C locale's)."""
    env = dict(os.environ, LC_ALL="C")
    run = subprocess.run([ARGS.cli, "-o", str(out_folder), *map(str, pages)], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, check=False)
    if run.returncode != 0:
        raise AssertionError(f"datesort failed ({run.returncode}): {run.stderr.decode(errors='replace')}")
    return run.stdout.decode("utf-8", errors="surrogateescape").splitlines()


class TSite:
    """The site served on a free port of this machine for as long as the tests run."""

    def __init__(self, folder, isolated=False):
        self.server = subprocess.Popen([sys.executable, str(ROOT / "scripts/serve-web.py"), "--port", "0",
                                        *(["--isolated"] if isolated else []), str(folder)],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                       text=True)
        line = self.server.stdout.readline()  # the server prints its address once it listens
        if "http://" not in line:
            self.server.kill()
            raise RuntimeError("the site's server did not start: " + line)
        self.address = line.split()[3]
        self.origin = self.address.rstrip("/")

    def Stop(self):
        self.server.terminate()
        self.server.wait(timeout=TIMEOUT)


class TRecordingProxy:
    """The browser's proxy for every address, its own machine's too. It passes on what is asked of the site's
    origin, records it, and adds to each answer a policy that lets the page and its workers reach that origin
    only and report to the proxy whatever else they try. (The browser's own requests for its services come
    through here too; they are no request of the page, and are refused.)"""

    POLICY = ("default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self' data: "
              "blob:; font-src 'self'; connect-src 'self'; worker-src 'self'; object-src 'none'; "
              "report-uri /csp-report")

    def __init__(self, origin):
        self.seen = []        # the site's addresses asked for, by the page and its workers
        self.violations = []  # the reports of requests the page or a worker tried beyond the site
        # How the site answers, as a test sets it: None passes requests on; "503" answers every one with
        # Service Unavailable, "portal" with a captive portal's page, "gone" closes the connection unanswered.
        self.outage = None
        self.broken = {}      # a site path -> the status of an HTML page answered for it instead of the file
        self.withoutServiceWorker = False  # whether sw.js is answered 404, so that no service worker is kept
        proxy = self

        class THandler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if not self.path.startswith(origin + "/"):
                    self.send_error(403)
                    return
                proxy.seen.append(self.path)
                if proxy.outage == "gone":
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
                    return
                if proxy.outage in ("503", "portal"):
                    body = b"Service Unavailable" if proxy.outage == "503" else PortalPage
                    self.send_response(503 if proxy.outage == "503" else 200)
                    self.send_header("Content-Type", "text/html")
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                broken = proxy.broken.get(self.path[len(origin):])
                if proxy.withoutServiceWorker and self.path == origin + "/sw.js":
                    broken = 404
                if self.path == origin + "/csp-report":
                    proxy.violations.append(self.rfile.read(int(self.headers.get("Content-Length", 0))).decode())
                    self.send_response(204)
                    self.end_headers()
                    return
                request = urllib.request.Request(self.path, headers={k: v for k, v in self.headers.items()
                                                                     if k.lower() not in ("host", "proxy-connection")})
                try:
                    with urllib.request.urlopen(request, timeout=TIMEOUT) as answer:
                        status, headers, body = answer.status, answer.getheaders(), answer.read()
                except urllib.error.HTTPError as error:
                    status, headers, body = error.code, error.headers.items(), error.read()
                if broken:
                    status = broken
                    # Nothing the browser would keep and later take for the file.
                    headers = [(k, v) for k, v in headers
                               if k.lower() not in ("content-type", "last-modified", "etag", "cache-control")]
                    headers += [("Content-Type", "text/html"), ("Cache-Control", "no-store")]
                    body = b"<!doctype html><title>Not here</title><h1>Not here</h1>"
                self.send_response(status)
                for name, value in headers:
                    if name.lower() not in ("connection", "transfer-encoding", "content-length"):
                        self.send_header(name, value)
                self.send_header("Content-Security-Policy", proxy.POLICY)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the browser no longer wanted it

            do_HEAD = do_POST = do_PUT = do_DELETE = do_OPTIONS = do_GET

            def do_CONNECT(self):
                self.send_error(403)

            def log_message(self, format, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), THandler)
        self.address = f"127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def Stop(self):
        self.server.shutdown()
        self.server.server_close()


class TBrowser:
    """Headless Chromium with a fresh profile, downloading into a folder of its own, every request through
    the recording proxy."""

    def __init__(self, proxy):
        self.profile = tempfile.mkdtemp(prefix="datesort-chromium-")
        self.downloads = pathlib.Path(tempfile.mkdtemp(prefix="datesort-downloads-"))
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--disable-gpu", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--no-first-run", "--lang=en-US",
                         "--window-size=1000,800", "--disable-dev-shm-usage", f"--user-data-dir={self.profile}",
                         f"--proxy-server=http://{proxy.address}", "--proxy-bypass-list=<-loopback>"):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # Chromium's sandbox refuses to run as root
        # Chromium's default download settings: a page may start one download unasked, no more.
        options.add_experimental_option("prefs", {
            "download.default_directory": str(self.downloads),
            "download.prompt_for_download": False,
        })
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": str(self.downloads)})

    def Quit(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)


class BrowserViewTest(unittest.TestCase):
    """The site served plain and kept from its service worker, whose answers would isolate the page: the
    engine on one thread."""

    Threaded = False
    EngineWasm = "/datesort.wasm"
    # The engine's files that fail to load, each with whether the page still has an engine.
    LoadFailures = [({"/datesort.wasm": 404}, False), ({"/datesort.js": 404}, False), ({"/worker.js": 404}, False),
                    ({"/worker.js": 200}, False), ({"/zip.js": 200}, False)]

    @classmethod
    def setUpClass(cls):
        cls.site = TSite(ARGS.site, isolated=cls.Threaded)
        cls.proxy = TRecordingProxy(cls.site.origin)
        cls.proxy.withoutServiceWorker = not cls.Threaded
        cls.browser = TBrowser(cls.proxy)
        cls.driver = cls.browser.driver
        cls.layout = json.loads(pathlib.Path(ARGS.layout).read_text())

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.Quit()
        finally:
            cls.proxy.Stop()
            cls.site.Stop()

    def setUp(self):
        self.Open()

    # --- helpers ---------------------------------------------------------------------------------------

    def Open(self):
        self.driver.get(self.site.address)
        # The page is ready once its worker has loaded the engine: the first conversion waits for nothing.
        self.Wait(lambda d: d.execute_script("return document.readyState") == "complete", "the page to load")

    def Wait(self, condition, what, timeout=TIMEOUT):
        try:
            return WebDriverWait(self.driver, timeout).until(condition)
        except TimeoutException:
            self.fail(f"timed out after {timeout} s waiting for {what}")

    def Element(self, name):
        return self.driver.find_element(By.ID, name)

    def Busy(self):
        return self.Element("ConvertPnl").get_attribute("aria-disabled") == "true"

    def LogLines(self):
        # The list makes rows only for the lines in view; its items are all of them.
        return self.driver.execute_script("return document.getElementById('ListBox1').items;")

    def Choose(self, pages):
        self.Element("PageChooser").send_keys("\n".join(str(p) for p in pages))
        names = ", ".join(p.name for p in pages)
        self.Wait(lambda d: self.Element("Label4").text == names, f"Label4 to show {names}")

    def Convert(self):
        """Presses ConvertPnl and returns the log lines it added once the conversion is done."""
        before = len(self.LogLines())
        self.Element("ConvertPnl").click()
        self.Wait(lambda d: not self.Busy(), "the conversion to finish")
        return self.LogLines()[before:]

    def Downloaded(self, name):
        """Waits for the download of name to be complete and returns its bytes, taking it out of the folder."""
        path = self.browser.downloads / name
        partial = self.browser.downloads / (name + ".crdownload")
        self.Wait(lambda d: path.is_file() and not partial.exists(), f"the download of {name}")
        data = path.read_bytes()
        path.unlink()
        return data

    def AssertSameBytes(self, expected, actual, what):
        if expected == actual:
            return
        at = next((i for i, (a, b) in enumerate(zip(expected, actual)) if a != b), min(len(expected), len(actual)))
        self.fail(f"{what}: {len(actual)} bytes where the command line wrote {len(expected)}; first difference at "
                  f"byte {at}: {actual[at:at + 24]!r} for {expected[at:at + 24]!r}")

    def ConvertLikeCli(self, pages):
        """Converts pages in the browser and checks the download (several pages: one zip of them) and the log
        against the command line's."""
        with tempfile.TemporaryDirectory() as out:
            expected_log = RunCli(pages, out)
            self.Choose(pages)
            log = self.Convert()
            self.assertEqual(expected_log, log, "the log in ListBox1")
            if len(pages) == 1:
                self.AssertSameBytes((pathlib.Path(out) / pages[0].name).read_bytes(),
                                     self.Downloaded(pages[0].name), pages[0].name)
            else:
                self.AssertZipOf(out, [page.name for page in pages], self.Downloaded(ZipName))
        self.assertFalse(self.Element("ErrorBox").get_attribute("open"), "no error box")

    def AssertZipOf(self, folder, names, data):
        """Checks that data is a zip of the named files of folder, in that order, each whole and intact."""
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            self.assertIsNone(archive.testzip(), "every member's CRC-32")
            self.assertEqual(names, archive.namelist())
            for name in names:
                self.AssertSameBytes((pathlib.Path(folder) / name).read_bytes(), archive.read(name), name)

    def ErrorShown(self):
        """Waits for the error box and returns its text."""
        box = self.Element("ErrorBox")
        self.Wait(lambda d: box.get_attribute("open") is not None, "the error box")
        return self.Element("ErrorText").text

    def CloseError(self):
        box = self.Element("ErrorBox")
        self.Element("ErrorOk").click()
        self.Wait(lambda d: box.get_attribute("open") is None, "the error box to close")

    def Forget(self):
        """Unregisters the site's service worker and drops its kept files, as for a first visit."""
        self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            (async () => {
                for (const registration of await navigator.serviceWorker.getRegistrations())
                    await registration.unregister();
                for (const name of await caches.keys())
                    await caches.delete(name);
            })().then(() => done(), () => done());""")

    def Offline(self):
        """Waits until the service worker keeps the site and controls the page."""
        self.Wait(lambda d: d.execute_script("return !!navigator.serviceWorker.controller;"),
                  "the service worker to control the page")

    def Announced(self):
        return self.Element("Announce").get_attribute("textContent")

    def Engine(self):
        """Returns the worker's engine as it reports it: its memory in bytes and whether it runs on threads."""
        return self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            worker.addEventListener('message', ({data}) => { if (data.kind === 'memory') done(data); });
            worker.postMessage({kind: 'memory'});""")

    # --- the tests -------------------------------------------------------------------------------------

    def test_components_stand_where_the_layout_table_puts_them(self):
        boxes = self.driver.execute_script("""
            const form = document.getElementById('Form1').getBoundingClientRect();
            const boxes = {};
            for (const name of arguments[0]) {
                const element = document.getElementById(name);
                if (!element) continue;
                const box = element.getBoundingClientRect(), style = getComputedStyle(element);
                boxes[name] = {left: box.left - form.left, top: box.top - form.top, width: box.width,
                               height: box.height, text: element.tagName === 'INPUT' ? element.placeholder
                               : (element.querySelector('.group-caption') || element).textContent.trim(),
                               color: style.color, background: style.backgroundColor,
                               fontSize: style.fontSize, fontWeight: style.fontWeight,
                               tabIndex: element.tabIndex};
            }
            return boxes;""", [c["name"] for c in self.layout])
        by_name = {c["name"]: c for c in self.layout}

        def absolute(component):
            left, top = component["left"], component["top"]
            while component["parent"] not in ("", "Form1"):
                component = by_name[component["parent"]]
                left, top = left + component["left"], top + component["top"]
            return left, top

        form = by_name["Form1"]
        self.assertEqual(len(self.layout), 17)
        for c in self.layout:
            with self.subTest(component=c["name"]):
                self.assertIn(c["name"], boxes, "an element with the component's name as its id")
                box = boxes[c["name"]]
                if c["kind"] == "Form":
                    left, top = 0, 0
                elif c["dockBottom"]:
                    left, top = 0, form["height"] - c["height"]
                    self.assertEqual(round(box["width"]), form["width"])
                else:
                    left, top = absolute(c)
                self.assertEqual((round(box["left"]), round(box["top"]), round(box["height"])),
                                 (left, top, c["height"]), "left, top and height")
                if c["autoSize"]:
                    # Its width follows its text, up to the panel's inner edge.
                    parent = by_name[c["parent"]]
                    self.assertGreater(box["width"], 0)
                    self.assertLessEqual(box["width"], parent["width"] - c["left"])
                elif not c["dockBottom"]:
                    self.assertEqual(round(box["width"]), c["width"], "width")
                # The form sets the output folder's label and the stopper's field as the window is first shown.
                if c["caption"] and c["name"] not in ("OutLbl", "StopEdt"):
                    self.assertEqual(box["text"], c["caption"].strip(), "caption")
                self.assertEqual(box["fontSize"], f"{c['fontSize']}px")
                self.assertEqual(box["fontWeight"], "700" if c["bold"] else "400")
                to_rgb = lambda h: f"rgb({int(h[1:3], 16)}, {int(h[3:5], 16)}, {int(h[5:7], 16)})"
                self.assertEqual(box["color"], to_rgb(c["text"]), "text colour")
                self.assertEqual(box["background"], to_rgb(c["back"]), "background colour")
                if c["focusable"]:
                    self.assertEqual(box["tabIndex"], 0, "in the tab order, which the elements' order gives")
        self.assertEqual(self.Element("StopEdt").get_attribute("value"),
                         "<!--msnavigation--></td></tr><!--msnavigation--></table>", "the default stopper")
        self.assertEqual(self.Element("OutLbl").text, "Downloads")

    def test_each_real_page_converts_as_on_the_command_line(self):
        if not ARGS.corpus or not pathlib.Path(ARGS.corpus).is_dir():
            self.skipTest(f"no real pages at {ARGS.corpus}")
        pages = PageNames(ARGS.corpus)
        self.assertTrue(pages, "real pages to convert")
        for page in pages:
            with self.subTest(page=page.name):
                self.ConvertLikeCli([page])

    def test_the_engines_warm_up_leaves_no_trace(self):
        # The worker sorts a small page of its own as it starts: none of it is shown, announced or saved.
        memory = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            worker.addEventListener('message', ({data}) => { if (data.kind === 'memory') done(data.bytes); });
            worker.postMessage({kind: 'memory'});""")
        self.assertLessEqual(memory, 64 << 20, "the engine's memory once it has started")
        self.assertEqual(self.Threaded, self.Engine()["threaded"], "the engine on threads")
        self.assertEqual([], self.LogLines(), "the log")
        self.assertIsNone(self.Element("ErrorBox").get_attribute("open"), "no error box")
        self.assertEqual("", self.Announced())
        self.ConvertLikeCli([pathlib.Path(ARGS.example)])
        self.assertEqual([], [p.name for p in self.browser.downloads.glob("warm-up*")], "downloads of its own")

    def test_several_pages_at_once_convert_in_turn(self):
        pages = [pathlib.Path(ARGS.example), ROOT / "tests/data/cli-basic.html"]
        if ARGS.corpus and pathlib.Path(ARGS.corpus).is_dir():
            pages += PageNames(ARGS.corpus)[:2]
        self.ConvertLikeCli(pages)

    def test_a_page_changed_stopper_is_used(self):
        page = pathlib.Path(ARGS.example)
        with tempfile.TemporaryDirectory() as out:
            env = dict(os.environ, LC_ALL="C")
            run = subprocess.run([ARGS.cli, "-s", "", "-o", out, str(page)], env=env, capture_output=True, check=True)
            stopper = self.Element("StopEdt")
            stopper.clear()
            self.Choose([page])
            self.assertEqual(run.stdout.decode().splitlines(), self.Convert())
            self.AssertSameBytes((pathlib.Path(out) / page.name).read_bytes(), self.Downloaded(page.name), page.name)

    def test_convert_without_a_page_shows_the_error_box(self):
        self.Convert()
        box = self.Element("ErrorBox")
        self.Wait(lambda d: box.get_attribute("open") is not None, "the error box")
        self.assertEqual(self.Element("ErrorCaption").text, "Datesort-gui")
        self.assertEqual(self.Element("ErrorText").text, "No input file selected.")
        self.Element("ErrorOk").click()
        self.Wait(lambda d: box.get_attribute("open") is None, "the error box to close")

    def test_a_page_gone_or_changed_since_it_was_chosen_is_not_converted(self):
        cases = [
            ("removed", lambda page: page.unlink(), "File not found."),
            ("rewritten", lambda page: page.write_bytes(page.read_bytes() + b"<p>One line more.</p>\n"),
             'The page "news.html" was changed by another program while it was read.'),
        ]
        for what, change, message in cases:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                page = pathlib.Path(folder) / "news.html"
                shutil.copyfile(ARGS.example, page)
                self.Choose([page])
                change(page)
                self.assertEqual([], self.Convert(), "no log")
                box = self.Element("ErrorBox")
                self.Wait(lambda d: box.get_attribute("open") is not None, "the error box")
                self.assertEqual(self.Element("ErrorText").text, message)
                self.Element("ErrorOk").click()
                self.Wait(lambda d: box.get_attribute("open") is None, "the error box to close")

    def test_enter_on_the_convert_panel_converts(self):
        page = pathlib.Path(ARGS.example)
        self.Choose([page])
        self.driver.execute_script("document.getElementById('ConvertPnl').focus();")
        self.Element("ConvertPnl").send_keys(Keys.ENTER)
        self.Downloaded(page.name)
        self.Wait(lambda d: not self.Busy(), "the conversion to finish")
        self.assertEqual("Converting file news.html", self.LogLines()[0])

    def test_opened_from_the_disk_the_page_says_it_needs_a_server(self):
        # Browsers start no worker for a page read from a file.
        self.driver.get((pathlib.Path(ARGS.site) / "index.html").as_uri())
        notice = self.Wait(lambda d: d.find_elements(By.CSS_SELECTOR, ".notice"), "the notice")[0]
        self.assertIn("web server", notice.text)

    def test_a_chosen_folder_takes_the_sorted_page(self):
        # The folder picker is the browser's own dialog; the site's private folder stands in for the user's.
        self.driver.execute_script("""
            window.showDirectoryPicker = async () =>
                (await navigator.storage.getDirectory()).getDirectoryHandle('Sorted Files', {create: true});""")
        self.Element("OutputBtn").click()
        self.Wait(lambda d: self.Element("OutLbl").text == "Sorted Files", "OutLbl to show the folder")
        page = pathlib.Path(ARGS.example)
        with tempfile.TemporaryDirectory() as out:
            expected_log = RunCli([page], out)
            self.Choose([page])
            self.assertEqual(expected_log, self.Convert())
            saved = self.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                (async () => {
                    const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle('Sorted Files');
                    const bytes = new Uint8Array(await (await (await folder.getFileHandle(arguments[0])).getFile()).arrayBuffer());
                    let text = '';
                    for (const b of bytes) text += String.fromCharCode(b);
                    return btoa(text);
                })().then(done, (error) => done('failed: ' + error));""", page.name)
            self.assertFalse(saved.startswith("failed:"), saved)
            self.AssertSameBytes((pathlib.Path(out) / page.name).read_bytes(), base64.b64decode(saved), page.name)
        self.assertFalse(list(self.browser.downloads.iterdir()), "nothing downloaded")

    def test_no_request_leaves_the_site(self):
        page = pathlib.Path(ARGS.example)
        self.Choose([page])
        self.Convert()
        self.Downloaded(page.name)
        # The engine is fetched by the worker: seeing it shows that the worker's requests pass the proxy too.
        self.assertIn(self.site.origin + self.EngineWasm, self.proxy.seen)
        # Reports come in order: once that of a request made now is in, any of the conversion's would be too.
        self.TryProbe("after-the-conversion")
        tried = [report for report in self.proxy.violations if ProbeHost not in report]
        self.assertEqual([], tried, "requests beyond the site's own origin")

    def TryProbe(self, name):
        """Asks the page for an address beyond the site and waits for the report of it."""
        self.driver.execute_script(f"fetch('https://{ProbeHost}/{name}.css').catch(() => {{}});")
        self.Wait(lambda d: any(f"{ProbeHost}/{name}" in report for report in self.proxy.violations),
                  "the report of the request")

    def test_a_request_beyond_the_site_would_be_seen(self):
        # The check above is only as good as the reports: one request too many must show.
        self.TryProbe("one-too-many")

    def test_window_picture_after_a_conversion(self):
        page = pathlib.Path(ARGS.example)
        self.Choose([page])
        self.Convert()
        self.Downloaded(page.name)
        shown = self.driver.execute_script(
            "return Array.from(document.querySelectorAll('#ListBox1 [role=option]'), (row) => row.textContent);")
        self.assertEqual(shown, self.LogLines()[:len(shown)], "the rows in view")
        self.assertGreater(len(shown), 10)
        picture = self.Element("Form1").screenshot_as_png
        self.assertEqual(picture[:8], b"\x89PNG\r\n\x1a\n")
        width, height = int.from_bytes(picture[16:20], "big"), int.from_bytes(picture[20:24], "big")
        self.assertEqual((width, height), (784, 571), "the window's client area")
        if ARGS.screenshot:
            pathlib.Path(ARGS.screenshot).write_bytes(picture)

    def test_in_a_small_viewport_the_form_keeps_its_size_and_the_page_scrolls(self):
        # A 400-pixel window, and 1000x800 at 200 % zoom, leave less than the form's 784x571.
        for width, height, zoom in ((400, 300, 1), (1000, 800, 2)):
            with self.subTest(window=f"{width}x{height} at {zoom * 100} %"):
                self.driver.set_window_size(width, height)
                try:
                    self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
                        "width": width // zoom, "height": height // zoom, "deviceScaleFactor": zoom, "mobile": False})
                    self.Open()
                    box = self.driver.execute_script(
                        "const b = document.getElementById('Form1').getBoundingClientRect();"
                        "return [b.width, b.height, document.documentElement.scrollWidth];")
                    self.assertEqual([784, 571], [round(box[0]), round(box[1])], "the form's size")
                    self.assertGreaterEqual(box[2], 784, "the page is as wide as the form, so it scrolls")
                    # Every control can be scrolled to and is the element under its own centre.
                    for name in ("InputBtn", "OutputBtn", "StopEdt", "ConvertPnl", "StaticText1", "ListBox1", "Memo1"):
                        hit = self.driver.execute_script("""
                            const element = document.getElementById(arguments[0]);
                            element.scrollIntoView({block: 'center', inline: 'center'});
                            const b = element.getBoundingClientRect();
                            const at = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
                            return element.contains(at);""", name)
                        self.assertTrue(hit, f"{name} can be reached and clicked")
                    page = pathlib.Path(ARGS.example)
                    self.Choose([page])
                    self.Element("ConvertPnl").click()
                    self.Downloaded(page.name)
                finally:
                    self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
                    self.driver.set_window_size(1000, 800)

    def test_a_pasted_stopper_keeps_its_first_line(self):
        page = pathlib.Path(ARGS.example)
        foot = "<!--msnavigation--></td></tr><!--msnavigation--></table>"
        for line_end in ("\n", "\r\n", "\r"):
            with self.subTest(line_end=repr(line_end)):
                field = self.Element("StopEdt")
                field.clear()
                # What a paste of two lines copied from the page's source brings.
                self.driver.execute_script("""
                    const field = document.getElementById('StopEdt'), data = new DataTransfer();
                    data.setData('text/plain', arguments[0]);
                    field.focus();
                    if (field.dispatchEvent(new ClipboardEvent('paste', {clipboardData: data, bubbles: true,
                                                                         cancelable: true})))
                        field.setRangeText(arguments[0].replace(/[\\r\\n]+/g, ' '), 0, 0, 'end');""",
                                           foot + line_end + "<p>Little Ashby Parish Council</p>")
                self.Wait(lambda d: field.get_attribute("value") == foot, "the field to hold the first line")
                with tempfile.TemporaryDirectory() as out:
                    expected_log = RunCli([page], out)  # the default stopper is that line
                    self.Choose([page])
                    self.assertEqual(expected_log, self.Convert())
                    self.AssertSameBytes((pathlib.Path(out) / page.name).read_bytes(), self.Downloaded(page.name),
                                         page.name)

    def test_an_engine_that_does_not_load_shows_the_error_box_and_the_window_stays_usable(self):
        # Gone (404), or an HTML page where a script should be (a server's fallback page, a portal's).
        page = pathlib.Path(ARGS.example)
        for broken, loads in self.LoadFailures:
            with self.subTest(broken=broken):
                self.Forget()
                self.proxy.broken = broken
                try:
                    self.Open()
                    if loads:
                        # The threaded engine gives way to the one-thread engine, unseen.
                        self.assertFalse(self.Engine()["threaded"], "the one-thread engine in its place")
                        self.ConvertLikeCli([page])
                        continue
                    # The page says so as it opens, and again at each try to convert.
                    self.assertIn("The sorting engine could not be loaded", self.ErrorShown())
                    self.CloseError()
                    self.Choose([page])
                    self.Element("ConvertPnl").click()
                    self.assertIn("The sorting engine could not be loaded", self.ErrorShown())
                    self.CloseError()
                    self.Wait(lambda d: not self.Busy(), "the window to be usable again")
                finally:
                    self.proxy.broken = {}
                # With the engine there again, the next conversion works without a reload.
                self.ConvertLikeCli([page])

    def test_a_page_beyond_the_browsers_memory_says_so(self):
        with tempfile.TemporaryDirectory() as folder:
            page = pathlib.Path(folder) / "huge.html"
            with open(page, "wb") as file:
                file.truncate(5 << 30)  # sparse: 5 GiB of nothing, beyond what a wasm32 module addresses
            self.Choose([page])
            self.Element("ConvertPnl").click()
            text = self.ErrorShown()
            self.assertTrue(text.startswith("Out of memory: "), text)
            self.assertIn("4 GiB", text, "the limit named")
            self.CloseError()
            self.Wait(lambda d: not self.Busy(), "the run to end")

    def LargePage(self, folder, size):
        """Writes a page of about size bytes of dated sections (in no order) with the default foot."""
        page = pathlib.Path(folder) / "large.html"
        months = ["January", "February", "March", "April", "May", "June", "July", "August", "September",
                  "October", "November", "December"]
        lines = [f"<p><b>{months[i % 12]} {1 + i * 7 % 28}, {1990 + i * 13 % 30}</b>: Item {i} of the news, "
                 f"with some words to make a line of ordinary length.</p>\n<p>One more line of it.</p>\n"
                 for i in range(4096)]
        block = "".join(lines).encode()
        with open(page, "wb") as file:
            file.write(b"<html><body>\n")
            for _ in range(max(1, size // len(block))):
                file.write(block)
            file.write(b"<!--msnavigation--></td></tr><!--msnavigation--></table>\n</body></html>\n")
        return page

    def test_a_long_run_shows_its_progress_and_gives_its_memory_back(self):
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as out:
            page = self.LargePage(folder, 96 << 20)
            RunCli([page], out)
            self.Choose([page])
            # Every value the bar takes, and the text beside it. The request reaches the worker a second late,
            # so the run lasts past the bar's half second however fast the machine converts.
            self.driver.execute_script("""
                const post = worker.postMessage.bind(worker);
                worker.postMessage = (message) =>
                    message.kind === 'convert' ? setTimeout(() => post(message), 1000) : post(message);
                window.progressSeen = [];
                new MutationObserver(() => progressSeen.push([
                    document.getElementById('Progress').value, document.getElementById('StatusText').textContent,
                    !document.getElementById('Status').hidden])).observe(
                    document.getElementById('Status'), {attributes: true, subtree: true, childList: true});""")
            self.Element("ConvertPnl").click()
            self.AssertSameBytes((pathlib.Path(out) / page.name).read_bytes(), self.Downloaded(page.name), page.name)
            self.Wait(lambda d: not self.Busy(), "the run to end")
            self.assertFalse(self.Element("Status").is_displayed(), "the bar gone once the run is done")
            seen = self.driver.execute_script("return progressSeen;")
            self.assertTrue(any(shown for _, _, shown in seen), "the bar shown while the run lasted")
            values = [value for value, _, shown in seen if shown]
            self.assertEqual(values, sorted(values), "the bar only moves on")
            self.assertGreater(len(set(values)), 3, "the bar moves while the page is read, sorted and written")
            texts = {text for _, text, shown in seen if shown}
            self.assertTrue(any(text.startswith("Writing large.html") for text in texts), texts)
            # The worker that took the large page's memory is gone: the engine now holds what it starts with.
            memory = self.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                worker.addEventListener('message', ({data}) => { if (data.kind === 'memory') done(data.bytes); });
                worker.postMessage({kind: 'memory'});""")
            self.assertLessEqual(memory, 64 << 20, "the engine's memory after the run")

    def test_a_stopped_run_saves_nothing(self):
        page = pathlib.Path(ARGS.example)
        for stop in ("Escape", "StopBtn"):
            with self.subTest(stop=stop), tempfile.TemporaryDirectory() as folder:
                second = pathlib.Path(folder) / "second.html"
                shutil.copyfile(page, second)
                self.Choose([page, second])
                # The run is stopped as the worker starts on the second page: the first is sorted by then.
                self.driver.execute_script("""
                    const how = arguments[0];
                    worker.addEventListener('message', ({data}) => {
                        if (data.kind !== 'progress' || data.phase !== 'page' || data.index !== 1) return;
                        if (how === 'Escape')
                            document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
                        else
                            document.getElementById('StopBtn').click();
                    });""", stop)
                self.Element("ConvertPnl").click()
                self.Wait(lambda d: not self.Busy(), "the run to stop")
                self.Wait(lambda d: "Stopped" in self.Announced(), "the stop announced")
                # The next run's download comes after any the stopped run would have made.
                self.ConvertLikeCli([page])
                self.assertEqual([], list(self.browser.downloads.iterdir()), "nothing of the stopped run saved")

    def test_in_a_batch_each_error_box_names_its_page(self):
        with tempfile.TemporaryDirectory() as folder:
            gone = pathlib.Path(folder) / "gone.html"
            shutil.copyfile(ARGS.example, gone)
            page = pathlib.Path(ARGS.example)
            self.Choose([gone, page])
            gone.unlink()
            self.Element("ConvertPnl").click()
            self.assertEqual("gone.html: File not found.", self.ErrorShown())
            self.CloseError()
            self.Wait(lambda d: not self.Busy(), "the run to end")
            self.Downloaded(page.name)  # the one page converted goes out as itself

    def test_ctrl_enter_converts_and_the_panel_tells_so(self):
        hint = next(c["hint"] for c in self.layout if c["name"] == "ConvertPnl")
        self.assertIn("Ctrl+Enter", hint)
        self.assertEqual(hint, self.Element("ConvertPnl").get_attribute("title"))
        page = pathlib.Path(ARGS.example)
        self.Choose([page])
        for target in ("ListBox1", "StopEdt"):
            with self.subTest(focus=target):
                self.Element(target).send_keys(Keys.CONTROL, Keys.ENTER)
                self.Downloaded(page.name)
                self.Wait(lambda d: not self.Busy(), "the conversion to finish")

    def test_the_offline_copy_outlasts_a_failing_server(self):
        page = pathlib.Path(ARGS.example)
        self.proxy.withoutServiceWorker = False
        self.addCleanup(setattr, self.proxy, "withoutServiceWorker", not self.Threaded)
        self.addCleanup(self.Forget)
        self.Open()
        self.Offline()
        kept = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            caches.keys().then(async (names) => done([names, (await (await caches.open(names[0])).keys()).length]));""")
        self.assertEqual(1, len(kept[0]), "one version kept")
        paths = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            caches.keys().then(async (names) => done((await (await caches.open(names[0])).keys()).map(
                (request) => new URL(request.url).pathname)));""")
        engines = {"/datesort.js", "/datesort.wasm", "/datesort-threads.js", "/datesort-threads.wasm",
                   "/datesort-threads.worker.js"}
        self.assertEqual(engines, engines & set(paths), "both engines kept")
        for outage in ("503", "portal", "gone"):
            with self.subTest(outage=outage):
                self.proxy.outage = outage
                try:
                    self.Open()
                    self.assertEqual("Datesort", self.driver.title, "the app, not the server's answer")
                    # The kept copy's answers make the page cross-origin isolated, whatever the server did.
                    self.assertTrue(self.Engine()["threaded"], "the threaded engine from the kept copy")
                    self.ConvertLikeCli([page])
                finally:
                    self.proxy.outage = None
                now = self.driver.execute_async_script("""
                    const done = arguments[arguments.length - 1];
                    caches.keys().then(async (names) => done([names, (await (await caches.open(names[0])).keys()).length]));""")
                self.assertEqual(kept, now, "the kept copy whole and unchanged")

    def test_the_service_worker_isolates_the_page_for_the_threaded_engine(self):
        # Served plain, the page is cross-origin isolated once the service worker that keeps it serves it.
        self.proxy.withoutServiceWorker = False
        self.addCleanup(setattr, self.proxy, "withoutServiceWorker", not self.Threaded)
        self.addCleanup(self.Forget)
        self.Open()
        self.Offline()
        self.Open()
        self.assertTrue(self.driver.execute_script("return crossOriginIsolated;"), "the page cross-origin isolated")
        self.assertTrue(self.Engine()["threaded"], "the engine on threads")
        self.ConvertLikeCli([pathlib.Path(ARGS.example)])
        self.ConvertLikeCli([pathlib.Path(ARGS.example), ROOT / "tests/data/cli-basic.html"])

    def Axe(self):
        """Runs axe-core on the page; returns its violations but for the contrast of the layout table's colours."""
        self.driver.execute_script(pathlib.Path(ARGS.axe).read_text())
        result = self.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            axe.run(document).then((r) => done(r.violations.map((v) => ({id: v.id, help: v.help,
                nodes: v.nodes.map((n) => n.target.join(' '))}))), (e) => done([{id: 'failed', help: String(e), nodes: []}]));""")
        # The window's colours are the layout table's (green labels on pale blue read at 3.48:1).
        names = {f"#{c['name']}" for c in self.layout}
        return [v for v in result if not (v["id"] == "color-contrast" and all(n in names for n in v["nodes"]))]

    def test_accessibility(self):
        page = pathlib.Path(ARGS.example)
        self.assertEqual([], self.Axe(), "axe-core's findings on the window as it opens")
        self.Choose([page])
        self.assertIn(page.name, self.Announced(), "the chosen page announced")
        log = self.Convert()
        self.Downloaded(page.name)
        self.Wait(lambda d: "converted" in self.Announced(), "the result announced")
        self.assertEqual([], self.Axe(), "axe-core's findings with the log filled")
        # Each control is named as its label reads.
        names = self.driver.execute_script("""
            const name = (id) => { const e = document.getElementById(id), by = e.getAttribute('aria-labelledby');
                                   return by ? document.getElementById(by).textContent : e.getAttribute('aria-label'); };
            return [name('StopEdt'), name('Memo1'), name('ListBox1')];""")
        label2 = next(c["caption"] for c in self.layout if c["name"] == "Label2")
        self.assertEqual([label2, "Help", "Log"], names)
        # Tab goes through the desktop's tab chain, then the link and the panel that only take clicks there.
        # The about line is a link, and so in the chain, only where the build names the project's web page.
        expected = ["ListBox1", "Memo1", "InputBtn", "OutputBtn", "StopEdt", "StaticText1", "ConvertPnl"]
        if not self.driver.execute_script("return document.getElementById('StaticText1').hasAttribute('href');"):
            expected.remove("StaticText1")
        self.driver.execute_script("document.getElementById('ListBox1').focus();")
        order = ["ListBox1"]
        for _ in range(len(expected) - 1):
            self.driver.switch_to.active_element.send_keys(Keys.TAB)
            order.append(self.driver.switch_to.active_element.get_attribute("id"))
        self.assertEqual(expected, order)
        # The whole log can be read a row at a time: End reaches the last line, which tells its place.
        self.Element("ListBox1").send_keys(Keys.END)
        last = self.driver.execute_script("""
            const list = document.getElementById('ListBox1');
            const row = document.getElementById(list.getAttribute('aria-activedescendant'));
            return [row.textContent, row.getAttribute('aria-posinset'), row.getAttribute('aria-setsize')];""")
        count = str(len(self.LogLines()))
        self.assertEqual([log[-1], count, count], last)
        self.Element("ListBox1").send_keys(Keys.HOME)
        first = self.driver.execute_script(
            "return document.getElementById(document.getElementById('ListBox1').getAttribute('aria-activedescendant')).textContent;")
        self.assertEqual(self.LogLines()[0], first)
        # The error box too.
        self.Choose([page])
        self.driver.execute_script("worker.postMessage({kind: 'error', text: 'A failure'});")
        self.ErrorShown()
        self.assertEqual([], self.Axe(), "axe-core's findings with the error box open")
        self.CloseError()

    def test_dropped_pages_are_chosen_and_a_dropped_folder_is_not(self):
        with tempfile.TemporaryDirectory() as folder:
            sub = pathlib.Path(folder) / "pages"
            sub.mkdir()
            page = pathlib.Path(folder) / "news.html"
            shutil.copyfile(ARGS.example, page)
            for dropped, chosen in (([sub], "No file selected"), ([sub, page], "news.html")):
                with self.subTest(dropped=[p.name for p in dropped]):
                    self.Open()
                    data = {"items": [], "files": [str(p) for p in dropped], "dragOperationsMask": 1}
                    for kind in ("dragEnter", "dragOver"):
                        self.driver.execute_cdp_cmd("Input.dispatchDragEvent",
                                                    {"type": kind, "x": 200, "y": 200, "data": data})
                    overlay = self.driver.execute_script(
                        "return getComputedStyle(document.getElementById('Form1'), '::after').content;")
                    self.assertEqual('"Drop the pages to choose them"', overlay)
                    self.driver.execute_cdp_cmd("Input.dispatchDragEvent",
                                                {"type": "drop", "x": 200, "y": 200, "data": data})
                    self.Wait(lambda d: "drop-target" not in self.Element("Form1").get_attribute("class"),
                              "the drop to be taken")
                    self.assertEqual(chosen, self.Element("Label4").text)
            self.Element("ConvertPnl").click()
            self.Downloaded(page.name)
            self.Wait(lambda d: not self.Busy(), "the conversion to finish")

    def test_a_long_name_is_cut_with_an_ellipsis(self):
        with tempfile.TemporaryDirectory() as folder:
            page = pathlib.Path(folder) / ("a-page-with-a-name-far-too-long-for-the-panel-" * 3 + ".html")
            shutil.copyfile(ARGS.example, page)
            self.Element("PageChooser").send_keys(str(page))
            label = self.Element("Label4")
            self.Wait(lambda d: label.get_attribute("title") == page.name, "Label4 to name the page")
            cut = self.driver.execute_script("""
                const e = document.getElementById('Label4');
                return [getComputedStyle(e).textOverflow, e.scrollWidth > e.clientWidth];""")
            self.assertEqual(["ellipsis", True], cut)


class ThreadedBrowserViewTest(BrowserViewTest):
    """The site served cross-origin isolated: the engine on several threads. The checks of what does not
    depend on the engine run once, above."""

    Threaded = True
    EngineWasm = "/datesort-threads.wasm"
    # A threaded engine that does not load gives way to the one-thread engine; the page has none only when
    # that one fails too.
    LoadFailures = [({"/datesort-threads.wasm": 404}, True), ({"/datesort-threads.js": 200}, True),
                    ({"/datesort-threads.worker.js": 404}, True), ({"/datesort-threads.worker.js": 200}, True),
                    ({"/datesort-threads.wasm": 404, "/datesort.wasm": 404}, False),
                    ({"/datesort-threads.js": 404, "/datesort.js": 404}, False)]
    SameOnEitherEngine = {
        "test_components_stand_where_the_layout_table_puts_them",
        "test_opened_from_the_disk_the_page_says_it_needs_a_server",
        "test_a_request_beyond_the_site_would_be_seen", "test_window_picture_after_a_conversion",
        "test_in_a_small_viewport_the_form_keeps_its_size_and_the_page_scrolls", "test_accessibility",
        "test_dropped_pages_are_chosen_and_a_dropped_folder_is_not", "test_a_long_name_is_cut_with_an_ellipsis",
        "test_ctrl_enter_converts_and_the_panel_tells_so",
        "test_the_service_worker_isolates_the_page_for_the_threaded_engine"}

    def setUp(self):
        if self._testMethodName in self.SameOnEitherEngine:
            self.skipTest("the same on either engine: checked on the one-thread engine")
        super().setUp()


class ServeWebTest(unittest.TestCase):
    def test_a_busy_port_is_said_plainly(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            run = subprocess.run([sys.executable, str(ROOT / "scripts/serve-web.py"), "--port", str(port), ARGS.site],
                                 capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=TIMEOUT)
        self.assertNotEqual(0, run.returncode)
        self.assertNotIn("Traceback", run.stderr)
        self.assertIn(f"port {port} is in use", run.stderr)


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--layout", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--example", required=True)
    parser.add_argument("--corpus")
    parser.add_argument("--screenshot")
    parser.add_argument("--axe", required=True, help="axe-core's axe.min.js")
    ARGS, rest = parser.parse_known_args()
    for name in ("site", "layout", "cli", "example", "corpus", "screenshot", "axe"):
        if getattr(ARGS, name):
            setattr(ARGS, name, str(pathlib.Path(getattr(ARGS, name)).resolve()))
    if webdriver is None:
        print("SKIP: python3-selenium is not installed (scripts/install-deps.sh web)")
        return SKIP
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            print(f"SKIP: {tool} is not installed (scripts/install-deps.sh web)")
            return SKIP
    if not pathlib.Path(ARGS.axe).is_file():
        print(f"SKIP: axe-core is not installed at {ARGS.axe} (scripts/install-deps.sh web)")
        return SKIP
    if not (pathlib.Path(ARGS.site) / "index.html").is_file():
        print(f"SKIP: no site in {ARGS.site}: build it with make web")
        return SKIP
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
