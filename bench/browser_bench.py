#!/usr/bin/python3
"""Times the browser view against the command line on generated pages and prints a Markdown table.

    browser_bench.py --site DIR --cli DATESORT --genpage GENPAGE --scratch DIR [--runs N] [--sizes 64M,256M]
                     [--engines one,threads]

For each size it generates a typical page and times it on each of the site's engines. The one-thread
engine, which the worker takes where the page is not cross-origin isolated (the site served plain, its
service worker kept away), against `datesort -q -o OUT PAGE` pinned to one core; the threaded engine, which
the worker takes once the site's service worker serves the page, cross-origin isolated, as it does for a
user from the second visit on, against the command line on all cores. Each run converts the page in
headless Chromium through the page's file input,
chosen a second after the window has loaded as a user takes to choose it: the time from the press on
ConvertPnl until the window is no longer busy (the File read into the module, sorted, and handed out whole;
the download itself is left out), medians of the runs, and its phases as the worker reports them: reading
the File into the module, scanning and sorting it, writing the sorted page. Memory is the growth of the
peak resident size of the browser's page process (the worker runs in it) over the page's size; the longest
task on the page's own thread while the run lasts (the log coming in, the bar moving) tells whether the
window stayed responsive; the downloaded page is checked against the command line's."""
import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests/web"))
import browser_test  # noqa: E402  (the site's server and the browser, as the tests start them)
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

TIMEOUT = 600
# Seconds from the window's load until the page is chosen, as a user takes at the least.
USER_PAUSE = 1.0

# Returns the run's time, when the worker reported the page read (the Loaded step) and sorted (the Sorted
# step), in milliseconds from the press, and the longest task the page's thread ran meanwhile.
CONVERT_AND_TIME = """
    const done = arguments[arguments.length - 1];
    const panel = document.getElementById('ConvertPnl');
    const start = performance.now();
    const steps = {};
    let longest = 0;
    const tasks = new PerformanceObserver((list) => {
        for (const entry of list.getEntries())
            longest = Math.max(longest, entry.duration);
    });
    tasks.observe({type: 'longtask'});
    worker.addEventListener('message', ({data}) => {
        if (data.kind === 'progress' && data.phase === 'step' && !(data.step in steps))
            steps[data.step] = performance.now() - start;
    });
    const watch = new MutationObserver(() => {
        if (panel.getAttribute('aria-disabled') === 'false') {
            watch.disconnect();
            const total = performance.now() - start;
            // Long tasks are reported after they end: the last one is in once the next frame has come.
            requestAnimationFrame(() => setTimeout(() => {
                tasks.disconnect();
                done([total, steps[0], steps[1], longest]); // the page's step numbers: loaded 0, sorted 1
            }, 50));
        }
    });
    watch.observe(panel, {attributes: true, attributeFilter: ['aria-disabled']});
    panel.click();
"""


# Returns whether the worker's engine runs on threads, as the worker reports it.
ENGINE_THREADED = """
    const done = arguments[arguments.length - 1];
    const ask = () => {
        if (typeof worker === 'undefined' || !worker) return setTimeout(ask, 50);
        worker.addEventListener('message', ({data}) => { if (data.kind === 'memory') done(data.threaded); });
        worker.postMessage({kind: 'memory'});
    };
    ask();
"""


def PeakResident(pids):
    """Returns the largest peak resident size (VmHWM) among the processes, in bytes."""
    peak = 0
    for pid in pids:
        try:
            for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
                if line.startswith("VmHWM:"):
                    peak = max(peak, int(line.split()[1]) * 1024)
        except OSError:
            pass
    return peak


def RendererProcesses():
    """Returns the ids of Chromium's page processes."""
    pids = []
    for entry in pathlib.Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                command = (entry / "cmdline").read_bytes()  # Chromium may rewrite it as one line
            except OSError:
                continue
            if b"chromium" in command.split(b" ")[0].split(b"\0")[0] and b"--type=renderer" in command:
                pids.append(int(entry.name))
    return pids


def TimeCli(cli, page, out, runs, pinned):
    """Returns the command line's median time, on one core when pinned, else on all."""
    times = []
    for _ in range(runs):
        target = out / page.name
        target.unlink(missing_ok=True)
        start = time.perf_counter()
        subprocess.run([*(["taskset", "-c", "0"] if pinned else []), cli, "-q", "-o", str(out), str(page)],
                       check=True, stdin=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--site", required=True)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--genpage", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--sizes", default="64M,256M")
    parser.add_argument("--engines", default="one,threads",
                        help="the engines to time: one (one thread) and threads (several)")
    arguments = parser.parse_args()
    engines = arguments.engines.split(",")

    site = browser_test.TSite(pathlib.Path(arguments.site).resolve())
    proxy = browser_test.TRecordingProxy(site.origin)
    browser = None
    rows = []
    pages = []
    try:
        for size in arguments.sizes.split(","):
            work = pathlib.Path(tempfile.mkdtemp(dir=pathlib.Path(arguments.scratch).resolve()))
            page = work / f"typical-{size}iB.html"
            subprocess.run([arguments.genpage, "--kind", "typical", "--size", size, "--line-ends", "lf",
                            str(page)], check=True, stdout=subprocess.DEVNULL)
            pages.append((size, page))
        for engine in engines:
            threaded = engine == "threads"
            # The threaded engine is the service worker's: once it keeps the site, every load of the page is
            # served cross-origin isolated.
            proxy.withoutServiceWorker = not threaded
            for size, page in pages:
                # A fresh browser for each page and engine: a process's peak resident size only grows.
                if browser:
                    browser.Quit()
                browser = browser_test.TBrowser(proxy)
                driver = browser.driver
                driver.set_script_timeout(TIMEOUT)
                if threaded:
                    driver.get(site.address)
                    WebDriverWait(driver, TIMEOUT).until(
                        lambda d: d.execute_script("return !!navigator.serviceWorker.controller;"))
                out = page.parent / "out"
                shutil.rmtree(out, ignore_errors=True)
                out.mkdir()
                native = TimeCli(arguments.cli, page, out, arguments.runs, pinned=not threaded)
                expected = (out / page.name).read_bytes()
                times, growth, phases, longest = [], [], [], []
                for _ in range(arguments.runs):
                    # A fresh page each run: a new worker and module, so each run's memory is its own.
                    driver.get(site.address)
                    if driver.execute_async_script(ENGINE_THREADED) != threaded:
                        raise RuntimeError(f"the page has not the {engine} engine")
                    # A user takes a while to choose a page once the window is open: the worker has started by then.
                    time.sleep(USER_PAUSE)
                    driver.find_element("id", "PageChooser").send_keys(str(page))
                    base = PeakResident(RendererProcesses())
                    total, loaded, sorted_, longest_task = driver.execute_async_script(CONVERT_AND_TIME)
                    longest.append(longest_task / 1000)
                    times.append(total / 1000)
                    if loaded is not None and sorted_ is not None:  # a build that reports its steps
                        phases.append((loaded / 1000, (sorted_ - loaded) / 1000, (total - sorted_) / 1000))
                    growth.append(PeakResident(RendererProcesses()) - base)
                    download = browser.downloads / page.name
                    partial = browser.downloads / (page.name + ".crdownload")
                    deadline = time.monotonic() + TIMEOUT
                    while not download.is_file() or partial.exists():
                        if time.monotonic() > deadline:
                            raise RuntimeError("the download did not finish")
                        time.sleep(0.1)
                    same = download.read_bytes() == expected
                    download.unlink()
                    if not same:
                        raise RuntimeError(f"the browser's {page.name} differs from the command line's")
                mib = page.stat().st_size / 2**20
                web = statistics.median(times)
                split = (" / ".join(f"{statistics.median(phase):.3f}" for phase in zip(*phases)) + " s") if phases else "–"
                cores = "all cores" if threaded else "one core"
                rows.append(f"| typical-{size}iB-lf | {'threads' if threaded else 'one thread'} | {mib:.1f} "
                            f"| {native:.3f} s ({cores}) | {web:.3f} s | {web / native:.2f} x "
                            f"| {split} | {max(longest):.3f} s "
                            f"| {max(growth) / page.stat().st_size:.2f} x | same |")
    finally:
        if browser:
            browser.Quit()
        proxy.Stop()
        site.Stop()
        for _, page in pages:
            shutil.rmtree(page.parent, ignore_errors=True)
    print("| page | engine | MiB | command line | browser | browser / command line | read / scan and sort / write "
          "| longest task on the page | browser's page process grew by / page | same output |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
