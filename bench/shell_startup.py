#!/usr/bin/env python3
"""Time from process start to the page's first render, and resident memory, of the window.

Each run starts the application (a build made with the bench or debug preset, which accept
--automation) on a private Xvfb display through WebKitWebDriver, waits for the root view's
first render mark, and reads the resident memory of the application's process and of its
web process a second later. Prints every run and the medians.

    cmake --preset bench && cmake --build --preset bench
    python3 bench/shell_startup.py [--runs 7] [--binary build/bench/src/vellumtide]
"""
import argparse
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))

from shell_driver import app_session, child_pids, process_name  # noqa: E402

FIRST_RENDER = (
    "const mark = performance.getEntriesByName('vt-first-render')[0];"
    "return mark ? performance.timeOrigin + mark.startTime : null;"
)


def process_start_epoch(pid):
    """When the process started, in seconds since the epoch (to a clock tick)."""
    with open(f"/proc/{pid}/stat") as stat:
        start_ticks = int(stat.read().rsplit(")", 1)[1].split()[19])
    with open("/proc/uptime") as uptime:
        now_uptime = float(uptime.read().split()[0])
    now = time.time()
    return now - (now_uptime - start_ticks / os.sysconf("SC_CLK_TCK"))


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def one_run(binary):
    with app_session(binary=binary) as driver:
        app = driver.app_pid()
        started = process_start_epoch(app)
        rendered_ms = driver.wait_for(lambda: driver.execute(FIRST_RENDER), interval=0.02)
        time.sleep(1.0)
        web = next(pid for pid in child_pids(app) if process_name(pid).startswith("WebKitWebProc"))
        return {
            "first_render_ms": rendered_ms - started * 1000,
            "app_rss_mib": resident_kib(app) / 1024,
            "web_rss_mib": resident_kib(web) / 1024,
        }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "bench", "src", "vellumtide"))
    options = parser.parse_args()
    os.environ.setdefault("VT_BINARY_DIR", os.path.dirname(os.path.dirname(options.binary)))

    runs = []
    for number in range(1, options.runs + 1):
        run = one_run(options.binary)
        runs.append(run)
        print(f"run {number}: first render {run['first_render_ms']:.0f} ms, "
              f"app {run['app_rss_mib']:.1f} MiB, web process {run['web_rss_mib']:.1f} MiB")
    print(f"median of {len(runs)}: "
          f"first render {statistics.median(r['first_render_ms'] for r in runs):.0f} ms, "
          f"app {statistics.median(r['app_rss_mib'] for r in runs):.1f} MiB, "
          f"web process {statistics.median(r['web_rss_mib'] for r in runs):.1f} MiB")


if __name__ == "__main__":
    main()
