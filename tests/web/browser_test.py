#!/usr/bin/python3
"""The browser view in a real browser: headless Chromium driven through its driver.

    browser_test.py --site DIR --layout FILE --cli DATESORT --example PAGE [--corpus DIR] [--screenshot PNG]

It serves the site on this machine (scripts/serve-web.py), chooses pages through the page's file input as a
user does, presses ConvertPnl, and compares each downloaded page byte for byte and the log line for line
with what the command line makes of the same page. It also checks the components' places against the
layout table, the error box, several pages at once, saving into a chosen folder, that no request leaves the
site's own origin, and takes the picture of the window after a conversion.

Exits 77 (a skip) with the reason when the browser, its driver or the site is not there."""
import argparse
import base64
import http.server
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.error
import urllib.request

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

    def __init__(self, folder):
        self.server = subprocess.Popen([sys.executable, str(ROOT / "scripts/serve-web.py"), "--port", "0", str(folder)],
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
        proxy = self

        class THandler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if not self.path.startswith(origin + "/"):
                    self.send_error(403)
                    return
                proxy.seen.append(self.path)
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
        options.add_experimental_option("prefs", {
            "download.default_directory": str(self.downloads),
            "download.prompt_for_download": False,
            "profile.default_content_setting_values.automatic_downloads": 1,
        })
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": str(self.downloads)})

    def Quit(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)
        shutil.rmtree(self.downloads, ignore_errors=True)


class BrowserViewTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = TSite(ARGS.site)
        cls.proxy = TRecordingProxy(cls.site.origin)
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
        """Converts pages in the browser and checks each download and the log against the command line's."""
        with tempfile.TemporaryDirectory() as out:
            expected_log = RunCli(pages, out)
            self.Choose(pages)
            log = self.Convert()
            self.assertEqual(expected_log, log, "the log in ListBox1")
            for page in pages:
                self.AssertSameBytes((pathlib.Path(out) / page.name).read_bytes(), self.Downloaded(page.name),
                                     page.name)
        self.assertFalse(self.Element("ErrorBox").get_attribute("open"), "no error box")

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
                    self.assertGreaterEqual(box["tabIndex"], 0, "in the tab order")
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
        self.assertIn(self.site.origin + "/datesort.wasm", self.proxy.seen)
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


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--layout", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--example", required=True)
    parser.add_argument("--corpus")
    parser.add_argument("--screenshot")
    ARGS, rest = parser.parse_known_args()
    for name in ("site", "layout", "cli", "example", "corpus", "screenshot"):
        if getattr(ARGS, name):
            setattr(ARGS, name, str(pathlib.Path(getattr(ARGS, name)).resolve()))
    if webdriver is None:
        print("SKIP: python3-selenium is not installed (scripts/install-deps.sh web)")
        return SKIP
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            print(f"SKIP: {tool} is not installed (scripts/install-deps.sh web)")
            return SKIP
    if not (pathlib.Path(ARGS.site) / "index.html").is_file():
        print(f"SKIP: no site in {ARGS.site}: build it with make web")
        return SKIP
    program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
