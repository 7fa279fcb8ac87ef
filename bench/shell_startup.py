#!/usr/bin/env python3
"""First paint and resident memory of the window, beside a bare WebKitGTK program.

Each run starts the application and the bare program (bench/bare_webview.c: a GTK window
with a default WebKitGTK view showing a small static page) one after the other, each run
beginning with another of them, each on a fresh private Xvfb display with a session bus of
its own. bench/first_paint_probe.c starts the program and watches the screen: the window is
shown at the first frame that differs from the empty screen, and the first paint is the
first frame showing more than one colour there (more than the window's background). A
second later the memory of the program's process and of its web process is read, as PSS
(each page shared with other processes counted in part: the two web processes share their
libraries with other programs alike) beside RSS. The bare program paints the way the
application does: where the application paints on the CPU without compositing (GL is only
software here), it is started with WebKit's and GTK's variables set so. Prints every run,
the medians and the ratios of the application to the bare program. --also adds both
programs painting another way, each compared with the other painting alike: gl-compositing
paints on the CPU and composites through GL, gl-painting paints and composites through GL
as WebKit does by default. Where GL is software, they show what the application's way
saves.

    cmake --preset bench && cmake --build --preset bench
    python3 bench/shell_startup.py [--runs 10] [--no-compositing] [--also gl-compositing]
                                   [--also gl-painting]
--smoke runs each program once and judges nothing (the test suite's check that the
benchmark still runs; with --build build/debug it measures the debug build).
"""
import argparse
import contextlib
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))

from shell_driver import descendant_pids, process_name, xvfb  # noqa: E402

PAINT_TIMEOUT_S = 60
SETTLE_S = 1.0


def memory_kib(pid):
    """The process's resident and proportional set sizes in KiB."""
    sizes = {}
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            name, _, rest = line.partition(":")
            if name in ("Rss", "Pss"):
                sizes[name] = int(rest.split()[0])
    return sizes.get("Rss", 0), sizes.get("Pss", 0)


def gl_is_software():
    """What the application's own test finds: no DRM render node, or Mesa told to render in
    software."""
    nodes = os.listdir("/dev/dri") if os.path.isdir("/dev/dri") else []
    mesa = os.environ.get("LIBGL_ALWAYS_SOFTWARE", "").lower() in ("1", "true", "yes", "y")
    return mesa or not any(name.startswith("renderD") for name in nodes)


def painting_like_the_app():
    """WebKit's and GTK's variables as the application sets them for its web process and its
    window."""
    if "WEBKIT_SKIA_ENABLE_CPU_RENDERING" in os.environ or "WEBKIT_DISABLE_COMPOSITING_MODE" in os.environ:
        return {}
    if not gl_is_software():
        return {}
    return {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "GDK_GL": os.environ.get("GDK_GL", "disable")}


def web_process(pid):
    """The web process started by the program `pid` (it may sit under a sandbox launcher)."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        for child in descendant_pids(pid):
            with contextlib.suppress(OSError):
                if process_name(child).startswith("WebKitWebProc"):
                    return child
        time.sleep(0.05)
    raise RuntimeError("the program started no web process")


def probe_report(lines, *words):
    """The next line of the probe's that starts with one of `words` (the bus's services
    write to the same output), split into words."""
    for line in lines:
        if line.split()[:1] and line.split()[0] in words:
            return line.split()
    return ["ended"]


def one_run(probe, program, extra_env):
    """When the window showed and first painted, in ms from the start, and the memory (RSS
    and PSS) in MiB of `program` and its web process."""
    home = tempfile.mkdtemp(prefix="vt-startup-")
    with xvfb() as display:
        env = {
            **os.environ,
            "DISPLAY": display,
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CACHE_HOME": os.path.join(home, "cache"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "QEL_LAB_DATA_DIR": os.path.join(home, "vellumtide"),
            # Nothing listens there: the update check fails at once.
            "QEL_LAB_UPDATE_ENDPOINT": "https://127.0.0.1:9/updates/latest.json",
            **extra_env,
        }
        session = subprocess.Popen(
            ["dbus-run-session", "--", probe, str(PAINT_TIMEOUT_S), program],
            env=env, start_new_session=True, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True)
        try:
            pid = int(probe_report(session.stdout, "pid")[1])
            shown = probe_report(session.stdout, "shown", "timeout")
            painted = probe_report(session.stdout, "painted", "timeout")
            if painted[0] != "painted":
                raise RuntimeError(f"{program} painted nothing in {PAINT_TIMEOUT_S} s")
            time.sleep(SETTLE_S)
            web = web_process(pid)
            app_rss, app_pss = memory_kib(pid)
            web_rss, web_pss = memory_kib(web)
            return {
                "shown_ms": float(shown[1]),
                "paint_ms": float(painted[1]),
                "app_mib": app_rss / 1024,
                "app_pss_mib": app_pss / 1024,
                "web_mib": web_rss / 1024,
                "web_pss_mib": web_pss / 1024,
            }
        finally:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(session.pid, signal.SIGTERM)
            session.wait(timeout=10)
            shutil.rmtree(home, ignore_errors=True)


def describe(run):
    return (f"window shown {run['shown_ms']:5.0f} ms, first paint {run['paint_ms']:5.0f} ms, "
            f"process RSS {run['app_mib']:6.1f} PSS {run['app_pss_mib']:6.1f} MiB, "
            f"web process RSS {run['web_mib']:6.1f} PSS {run['web_pss_mib']:6.1f} MiB")


def median(runs, key):
    return statistics.median(run[key] for run in runs)


OTHER_WAYS = {
    "gl-compositing": {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "0"},
    "gl-painting": {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": "0", "WEBKIT_DISABLE_COMPOSITING_MODE": "0"},
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--smoke", action="store_true", help="one run of each program")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"),
                        help="the bench preset's build folder")
    parser.add_argument("--no-compositing", action="store_true",
                        help="both programs without accelerated compositing")
    parser.add_argument("--also", action="append", default=[], choices=sorted(OTHER_WAYS),
                        help="also both programs painting this way")
    options = parser.parse_args()
    if options.smoke:
        options.runs = 1

    probe = os.path.join(options.build, "bench", "first_paint_probe")
    app = os.path.join(options.build, "src", "vellumtide")
    bare = os.path.join(options.build, "bench", "bare_webview")
    common = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"} if options.no_compositing else {}
    like_app = {**painting_like_the_app(), **common}
    print("both paint " + (", ".join(f"{k}={v}" for k, v in like_app.items()) if like_app
                           else "as WebKit does by default"))
    # Each pair is the application and the bare program painting alike.
    pairs = [("app", "bare")]
    programs = {"app": (app, common), "bare": (bare, like_app)}
    for way in dict.fromkeys(options.also):
        app_name, bare_name = f"app, {way}", f"bare, {way}"
        pairs.append((app_name, bare_name))
        programs[app_name] = (app, OTHER_WAYS[way])
        programs[bare_name] = (bare, OTHER_WAYS[way])
    width = max(len(name) for name in programs)

    results = {name: [] for name in programs}
    names = list(programs)
    for number in range(options.runs):
        # Each run starts with another program, so the machine's drift falls on all alike.
        for name in names[number % len(names):] + names[:number % len(names)]:
            program, env = programs[name]
            run = one_run(probe, program, env)
            results[name].append(run)
            print(f"run {number + 1:2} {name:{width}}: {describe(run)}", flush=True)

    print(f"median of {options.runs}"
          f"{' without compositing' if options.no_compositing else ''}:")
    medians = {name: {key: median(runs, key) for key in runs[0]} for name, runs in results.items()}
    for name, figures in medians.items():
        print(f"  {name:{width}}: {describe(figures)}")
    for app_name, bare_name in pairs:
        figures, base = medians[app_name], medians[bare_name]
        print(f"ratios {app_name} / {bare_name}: "
              f"first paint {figures['paint_ms'] / base['paint_ms']:.2f}, "
              f"process memory RSS {figures['app_mib'] / base['app_mib']:.2f} "
              f"PSS {figures['app_pss_mib'] / base['app_pss_mib']:.2f}, "
              f"web process memory RSS {figures['web_mib'] / base['web_mib']:.2f} "
              f"PSS {figures['web_pss_mib'] / base['web_pss_mib']:.2f}")


if __name__ == "__main__":
    main()
