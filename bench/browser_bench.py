#!/usr/bin/python3
"""Times the browser view against the command line on generated pages and prints a Markdown table.

    browser_bench.py --site DIR --cli DATESORT --genpage GENPAGE --scratch DIR [--runs N] [--sizes 64M,256M]
                     [--threads]

For each size it generates a typical page, times `datesort -q -o OUT PAGE` pinned to one core (one thread,
as the browser build has; with --threads, for a site built with threads, on all cores, the site served
cross-origin isolated), then converts the same page in headless Chromium through the page's file input,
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
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests/web"))
import browser_test  # noqa: E402  (the site's server and the browser, as the tests start them)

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
    parser.add_argument("--threads", action="store_true",
                        help="a site built with threads: served cross-origin isolated, against the command line "
                             "on all cores")
    arguments = parser.parse_args()

    site = browser_test.TSite(pathlib.Path(arguments.site).resolve(), isolated=arguments.threads)
    proxy = browser_test.TRecordingProxy(site.origin)
    browser = browser_test.TBrowser(proxy)
    driver = browser.driver
    driver.set_script_timeout(TIMEOUT)
    rows = []
    try:
        for size in arguments.sizes.split(","):
            with tempfile.TemporaryDirectory(dir=pathlib.Path(arguments.scratch).resolve()) as work:
                work = pathlib.Path(work)
                page = work / f"typical-{size}iB.html"
                subprocess.run([arguments.genpage, "--kind", "typical", "--size", size, "--line-ends", "lf",
                                str(page)], check=True, stdout=subprocess.DEVNULL)
                out = work / "out"
                out.mkdir()
                native = TimeCli(arguments.cli, page, out, arguments.runs, pinned=not arguments.threads)
                expected = (out / page.name).read_bytes()
                times, growth, phases, longest = [], [], [], []
                for _ in range(arguments.runs):
                    # A fresh page each run: a new worker and module, so each run's memory is its own.
                    driver.get(site.address)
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
                rows.append(f"| typical-{size}iB-lf | {mib:.1f} | {native:.3f} s | {web:.3f} s | {web / native:.2f} x "
                            f"| {split} | {max(longest):.3f} s "
                            f"| {max(growth) / page.stat().st_size:.2f} x | same |")
    finally:
        browser.Quit()
        proxy.Stop()
        site.Stop()
    cores = "all cores" if arguments.threads else "one core"
    print(f"| page | MiB | command line, {cores} | browser | browser / command line | read / scan and sort / write "
          "| longest task on the page | browser's page process grew by / page | same output |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
