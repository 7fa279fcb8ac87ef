#!/usr/bin/env python3
"""The editor at the speed of the screen: the same drag and the same 50 edits in the real
window (WebKitGTK, driven through WebKitWebDriver on a private Xvfb display) and in Chromium
(bench/editor_canvas.ts through the browser rig), each beside a trivial page in the same
engine, the floor.

For each layout (the built-in demo, and the largest layout read from the simulated phone
after signing in at the account stand-in) and each window size (the window's default, and
one tall enough to show every page), the window:
  - drags one icon across the cells in view (some 28 of them spread over the pages and the
    Dock, or every one where fewer are in view, away from the edges where a drag scrolls the
    canvas), eight pointer moves between each two, and records the intervals between
    animation frames meanwhile;
  - makes 50 edits: a drop of a page's last icon in view before its first, Ctrl+Z, Ctrl+Y and
    Ctrl+Z again, round after round on the pages in view, each timed from its pointerup or
    key press (the event's own time stamp) to the first task after the animation frame that
    follows the change of the canvas, that is to the frame that shows it;
  - then replaces its page with a trivial one (a line of text that a key press changes) and
    times 20 key presses and 60 pointer moves there in the same way: the floor.
WebKit exposes no script time; Chromium's is read from its own counters. Where the window
paints (on the CPU or through GL, with or without compositing) is read from the web
process's environment and the libraries it has loaded.

    cmake --preset bench && cmake --build --preset bench --target vellumtide
    cmake --build --preset debug     # vt-host and the page for the Chromium half
    python3 bench/editor_window.py [--layouts demo,largest] [--no-chromium]
Goals (95th percentiles): in the window, edits 50 ms and 3x the floor on the demo layout,
150 ms on the largest, its drag's frames 33 ms; in Chromium on the largest, script 8 ms a
move and edits 50 ms.
"""
import argparse
import contextlib
import json
import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.environ.setdefault("VT_SOURCE_DIR", ROOT)
sys.path.insert(0, os.path.join(ROOT, "tests", "integration"))
sys.path.insert(0, os.path.join(ROOT, "tools", "account_standin"))

from account_standin import AccountStandin  # noqa: E402
from phone_sim_process import PhoneSimProcess  # noqa: E402
from shell_driver import CONTROL_KEY, app_session, descendant_pids, process_name  # noqa: E402

EMAIL = "bench@example.com"
PASSWORD = "correct-horse"
UDID = "00008110000A1B2C3D4E5F60"
PAGES = 15
PAGE_APPS = 23
EDITS = 50
# The cells a drag crosses, eight pointer moves from each to the next.
DRAG_TARGETS = 28
# A screen with room for a window that shows all 15 pages of the largest layout.
SCREEN = (1920, 6000)


def largest_icon_state():
    """A full Dock and 15 full pages, each with a folder of 15 full pages (as
    bench/editor_canvas.ts builds it)."""
    count = iter(range(10**6))

    def app():
        n = next(count)
        return {"bundleIdentifier": f"com.example.app{n}", "displayIdentifier": f"com.example.app{n}",
                "displayName": f"App {n}"}

    dock = [app() for _ in range(4)]
    pages = [[app() for _ in range(PAGE_APPS)]
             + [{"displayName": f"Folder {p}", "listType": "folder",
                 "iconLists": [[app() for _ in range(9)] for _ in range(15)]}]
             for p in range(PAGES)]
    return [dock, *pages]


# The page's probes: the inputs timed (their events' own time stamps), the changes of the
# observed element with the first task after the animation frame that follows each (the frame
# that shows it), and the intervals between animation frames. The editor's own key listener
# comes before these, so a change may be seen before its key: inputs and changes are paired
# afterwards, each input with the first change after it.
PROBE = """
if (!window.vtBench) {
  const bench = window.vtBench = { marks: [], changes: [], frames: null, floor: false, observer: null };
  const mark = (event) => {
    if (event.type === 'pointerup' || bench.floor || (event.ctrlKey && (event.key === 'z' || event.key === 'y'))) {
      bench.marks.push(event.timeStamp);
    }
  };
  addEventListener('pointerup', mark, {capture: true});
  addEventListener('keydown', mark, {capture: true});
  bench.observe = (root) => {
    bench.observer?.disconnect();
    bench.marks = [];
    bench.changes = [];
    let pending = null;
    bench.observer = new MutationObserver(() => {
      if (pending) return;
      pending = { changed: performance.now(), painted: null };
      bench.changes.push(pending);
      requestAnimationFrame(() => {
        const change = pending;
        pending = null;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { change.painted = performance.now(); };
        channel.port2.postMessage(null);
      });
    });
    bench.observer.observe(root, {subtree: true, childList: true, attributes: true, characterData: true});
  };
  // Each timed input's [to the painted frame, to the change]: the second is the input's
  // script and the rest the frame's style, layout, painting and wait.
  bench.paired = () => {
    const out = [];
    let next = 0;
    for (const at of bench.marks) {
      while (next < bench.changes.length && bench.changes[next].changed < at) next++;
      const change = bench.changes[next++];
      if (!change || change.painted === null) break;
      out.push([change.painted - at, change.changed - at]);
    }
    return out;
  };
  bench.timed = () => bench.paired().map(([painted]) => painted);
  bench.startFrames = () => {
    const list = bench.frames = [];
    let last;
    const tick = (now) => {
      if (last !== undefined) list.push(now - last);
      last = now;
      if (bench.frames === list) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  };
  bench.stopFrames = () => { const list = bench.frames; bench.frames = null; return list; };
}
"""

# The boxes of the movable cells of each page and of the Dock's, each `seen` when it is in
# the canvas's view away from its top and bottom fifths, where a drag scrolls the canvas.
CELLS_IN_VIEW = """
const view = document.querySelector('.canvas .pages').getBoundingClientRect();
const [top, bottom] = [view.top + view.height / 5, view.bottom - view.height / 5];
const inView = (box) => box.top >= top && box.bottom <= bottom && box.left >= view.left && box.right <= view.right;
const out = [];
for (const section of document.querySelectorAll('.canvas section.page:not(.new-page)')) {
  const cells = [...section.querySelectorAll('.cell:not(.locked)')];
  out.push({page: section.getAttribute('aria-label'), cells: cells.map((cell) => { const b = cell.getBoundingClientRect(); return {x: b.left, y: b.top, w: b.width, h: b.height, seen: inView(b)}; })});
}
const dock = [...document.querySelectorAll('.canvas .dock-row .cell')].map((cell) => {
  const b = cell.getBoundingClientRect(); return {x: b.left, y: b.top, w: b.width, h: b.height, seen: inView(b)}; });
return {pages: out, dock};
"""

FOOTER = "return document.querySelector('footer').textContent"
EDIT_COUNT = "return window.vtBench.timed().length"


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p))] if ordered else float("nan")


def mouse(*actions):
    return {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": list(actions)}


def move(x, y, duration=0):
    return {"type": "pointerMove", "origin": "viewport", "x": round(x), "y": round(y), "duration": duration}


def keys(*values):
    actions = [{"type": "keyDown", "value": CONTROL_KEY}]
    for value in values:
        actions += [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
    actions.append({"type": "keyUp", "value": CONTROL_KEY})
    return {"type": "key", "id": "keys", "actions": actions}


def steps(start, end, count):
    (x0, y0), (x1, y1) = start, end
    return [(x0 + (x1 - x0) * n / count, y0 + (y1 - y0) * n / count) for n in range(1, count + 1)]


def point(cell, fx=0.5, fy=0.3):
    return (cell["x"] + cell["w"] * fx, cell["y"] + cell["h"] * fy)


class Window:
    """One session of the real window, with the probes in its page."""

    def __init__(self, driver):
        self.driver = driver

    def actions(self, *sources):
        # Input state stays between calls (a pressed button stays down) until released.
        self.driver.session_request("POST", "/actions", {"actions": list(sources)})

    def release(self):
        self.driver.session_request("DELETE", "/actions")

    def install(self):
        self.driver.execute(PROBE)

    def edits(self):
        return self.driver.execute(EDIT_COUNT)

    def wait_edit(self, count, changed):
        """Until the edit after `count` is timed and the footer says whether the draft differs."""
        self.driver.wait_for(lambda: self.edits() > count, timeout=60, interval=0.02)
        self.driver.wait_for(lambda: (self.driver.execute(FOOTER) != "No draft changes") == changed,
                             timeout=60, interval=0.02)

    def drag(self):
        """One drag across the cells in view; the frame intervals meanwhile."""
        cells = self.driver.execute(CELLS_IN_VIEW)
        seen = [c for c in [*(c for page in cells["pages"] for c in page["cells"]), *cells["dock"]] if c["seen"]]
        targets = [point(c) for c in seen[::max(1, len(seen) // DRAG_TARGETS)]]
        start = targets[0]
        self.actions(mouse(move(*start), {"type": "pointerDown", "button": 0},
                           move(start[0] + 10, start[1] + 10, 20)))
        self.driver.wait_for(lambda: self.driver.execute(
            "return document.querySelector('.drag-overlay') !== null"), interval=0.02)
        path, at = [], (start[0] + 10, start[1] + 10)
        for target in targets:
            path += steps(at, target, 8)
            at = target
        self.driver.execute("window.vtBench.startFrames()")
        for chunk in range(0, len(path), 40):
            self.actions(mouse(*[move(x, y, 16) for x, y in path[chunk:chunk + 40]]))
        frames = self.driver.execute("return window.vtBench.stopFrames()")
        self.actions({"type": "key", "id": "keys", "actions": [
            {"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]})  # Escape
        # Let go by an action of its own: WebKitWebDriver's release leaves the button held
        # for the next press.
        self.actions(mouse({"type": "pointerUp", "button": 0}))
        self.release()
        self.driver.wait_for(lambda: self.driver.execute(
            "return document.querySelector('.drag-overlay, .dragging') === null"), interval=0.02)
        self.driver.execute("document.querySelector('.canvas .pages').scrollTop = 0")
        return frames, len(path)

    def drop(self, page):
        """Drops the page's last icon in view before its first."""
        cells = [cell for cell in self.driver.execute(CELLS_IN_VIEW)["pages"][page]["cells"] if cell["seen"]]
        start, end = point(cells[-1]), point(cells[0], 0.1)
        self.actions(mouse(move(*start), {"type": "pointerDown", "button": 0},
                           *[move(x, y, 16) for x, y in steps(start, end, 6)]))
        try:
            self.driver.wait_for(lambda: self.driver.execute(
                "return document.querySelectorAll('.canvas .zone-before').length === 1"), interval=0.02)
        except TimeoutError:
            seen = self.driver.execute(
                "return [document.querySelector('.drag-overlay') !== null,"
                " [...document.querySelectorAll('.canvas [class*=zone-], .canvas .dragging')].map((c) => c.className)]")
            raise RuntimeError(f"dragging from {start} to {end} on page {page + 1} showed no 'before' zone: "
                               f"overlay and marked cells {seen}")
        count = self.edits()
        self.actions(mouse({"type": "pointerUp", "button": 0}))
        self.release()
        self.wait_edit(count, True)

    def key(self, value, changed):
        count = self.edits()
        self.actions(keys(value))
        self.release()
        self.wait_edit(count, changed)

    def fifty_edits(self):
        """Drop, Ctrl+Z, Ctrl+Y, Ctrl+Z on the pages in view in turn; the times by kind."""
        # The pages with two icons in view.
        pages = [n for n, page in enumerate(self.driver.execute(CELLS_IN_VIEW)["pages"])
                 if sum(cell["seen"] for cell in page["cells"]) > 1]
        kinds = (["drop", "undo", "redo", "undo"] * EDITS)[:EDITS]
        self.driver.execute("window.vtBench.observe(document.querySelector('.canvas'))")
        for n, kind in enumerate(kinds):
            if kind == "drop":
                self.drop(pages[(n // 4) % len(pages)])
            elif kind == "undo":
                self.key("z", False)
            else:
                self.key("y", True)
        paired = self.driver.execute("return window.vtBench.paired()")
        times = [painted for painted, _ in paired]
        return {kind: [t for t, k in zip(times, kinds) if k == kind] for kind in ("drop", "undo", "redo")} | {
            "all": times, "to change": [changed for _, changed in paired],
            "change to frame": [painted - changed for painted, changed in paired]}

    def floor(self):
        """The same window with a trivial page: key presses to the frame showing them, and
        the frame intervals while the pointer moves."""
        self.driver.execute("""
          document.body.innerHTML = '<p id="floor" style="font: 32px sans-serif; margin: 40px">0</p>';
          const line = document.getElementById('floor');
          addEventListener('keydown', () => { line.textContent = String(Number(line.textContent) + 1); });
          window.vtBench.floor = true;
          window.vtBench.observe(line);
        """)
        for n in range(20):
            self.actions({"type": "key", "id": "keys", "actions": [
                {"type": "keyDown", "value": "a"}, {"type": "keyUp", "value": "a"}]})
            self.release()
            self.driver.wait_for(lambda: self.edits() > n, interval=0.02)
        times = self.driver.execute("return window.vtBench.timed()")
        self.driver.execute("window.vtBench.startFrames()")
        self.actions(mouse(*[move(100 + 5 * n, 300 + 3 * (n % 20), 16) for n in range(60)]))
        self.release()
        frames = self.driver.execute("return window.vtBench.stopFrames()")
        return {"edits": times, "frames": frames}


def painting(app_pid):
    """How the window's web process paints, from its environment and its libraries."""
    for pid in descendant_pids(app_pid):
        with contextlib.suppress(OSError):
            if not process_name(pid).startswith("WebKitWebProc"):
                continue
            with open(f"/proc/{pid}/environ", "rb") as env_file:
                env = dict(item.split(b"=", 1) for item in env_file.read().split(b"\0") if b"=" in item)
            with open(f"/proc/{pid}/maps") as maps:
                libraries = maps.read()
            cpu = env.get(b"WEBKIT_SKIA_ENABLE_CPU_RENDERING", b"") not in (b"", b"0")
            composited = env.get(b"WEBKIT_DISABLE_COMPOSITING_MODE", b"") in (b"", b"0")
            gl = "software GL (llvmpipe)" if ("swrast" in libraries or "gallium" in libraries
                                             or "llvmpipe" in libraries) else (
                "GL" if "libGL" in libraries or "libEGL" in libraries else "no GL")
            return (f"paints on the {'CPU' if cpu else 'GPU through GL'}, "
                    f"{'composites through GL' if composited else 'no compositing'}; {gl} loaded")
    return "no web process found"


def window_run(binary, layout, full, env):
    with app_session(binary=binary, env=env, screen=SCREEN) as driver:
        if layout == "demo":
            driver.click_button("Explore the demo", timeout=60)
        else:
            driver.sign_in(EMAIL, PASSWORD)
        last = "Page 1" if layout == "demo" else f"Page {PAGES}"
        driver.wait_for(lambda: driver.execute(
            f"return document.querySelector('.canvas section[aria-label=\"{last}\"]') !== null"), timeout=180)
        if full:
            extra = driver.execute(
                "const s = document.querySelector('.canvas .pages'); return s.scrollHeight - s.clientHeight")
            rect = driver.window_rect()
            driver.session_request("POST", "/window/rect", {
                "width": rect["width"], "height": min(SCREEN[1] - 40, rect["height"] + extra + 60)})
            driver.wait_for(lambda: driver.execute(
                "const s = document.querySelector('.canvas .pages'); return s.scrollHeight <= s.clientHeight"),
                timeout=30)
        size = driver.window_rect()
        window = Window(driver)
        window.install()
        frames, moves = window.drag()
        edits = window.fifty_edits()
        how = painting(driver.app_pid())
        floor = window.floor()
    return {"engine": "WebKitGTK window", "layout": layout, "size": f"{size['width']}x{size['height']}",
            "painting": how, "frames": frames, "moves": moves, "script": None, "edits": edits, "floor": floor}


def chromium_run(layout, full):
    """bench/editor_canvas.ts on the layout, its figures as one JSON line."""
    env = {**os.environ, "VT_BENCH_LAYOUT": layout, "VT_BENCH_SIZE": "full" if full else "default",
           "VT_BENCH_JSON": "1"}
    vite_node = os.path.join(ROOT, "ui", "node_modules", ".bin", "vite-node")
    out = subprocess.run(["bash", os.path.join(ROOT, "scripts", "node.sh"), vite_node, os.path.join(ROOT, "bench", "editor_canvas.ts")], cwd=ROOT, env=env,
                         capture_output=True, text=True, timeout=1800)
    for line in out.stdout.splitlines():
        if line.startswith("result "):
            return {"engine": "Chromium", **json.loads(line[len("result "):])}
    raise RuntimeError(f"editor_canvas.ts gave no result:\n{out.stdout}\n{out.stderr}")


def ms(values):
    return f"{percentile(values, 0.5):6.1f} /{percentile(values, 0.95):6.1f}"


def ratio(values, floor):
    return f"{percentile(values, 0.95) / percentile(floor, 0.95):5.2f}x" if values and floor else "    -"


def print_run(run):
    floor = run["floor"]
    print(f"\n{run['engine']}, {run['layout']} layout, window {run['size']}"
          + (f": {run['painting']}" if run.get("painting") else ""))
    print(f"  floor (trivial page): key to painted frame p50/p95 {ms(floor['edits'])} ms, "
          f"frame interval p50/p95 {ms(floor['frames'])} ms")
    print(f"  drag, {run['moves']} moves: frame interval p50/p95 {ms(run['frames'])} ms "
          f"({ratio(run['frames'], floor['frames'])} the floor's p95)")
    if run["script"]:
        print(f"  drag: script per move p50/p95 {ms(run['script'])} ms")
    else:
        print("  drag: script per move: not exposed by this engine")
    for kind, label in (("all", "50 edits"), ("drop", "drops"), ("undo", "Ctrl+Z"), ("redo", "Ctrl+Y")):
        values = run["edits"][kind]
        print(f"  {label + ':':9} input to painted frame p50/p95 {ms(values)} ms "
              f"({ratio(values, floor['edits'])} the floor's p95), n={len(values)}")
    if "to change" in run["edits"]:
        print(f"  50 edits, split: input to the change p50/p95 {ms(run['edits']['to change'])} ms, "
              f"the change to the painted frame p50/p95 {ms(run['edits']['change to frame'])} ms")


# The goals, each a 95th percentile of one figure of the runs of one engine and layout, at
# each window size: (engine, layout, what, the run's values, the goal in ms, the most it may
# be as a multiple of the floor's p95 or None).
GOALS = (
    ("Chromium", "largest", "script per move", lambda run: run["script"], 8, None),
    ("Chromium", "largest", "input to painted frame, 50 edits", lambda run: run["edits"]["all"], 50, None),
    ("WebKitGTK window", "demo", "input to painted frame, 50 edits", lambda run: run["edits"]["all"], 50, 3),
    ("WebKitGTK window", "largest", "drag frame interval", lambda run: run["frames"], 33, None),
    ("WebKitGTK window", "largest", "input to painted frame, 50 edits", lambda run: run["edits"]["all"], 150, None),
)


def print_goals(runs):
    """Each goal against the runs it concerns, with the floor beside it."""
    print("\ngoals (95th percentiles):")
    for engine, layout, what, values_of, goal, floor_times in GOALS:
        for run in (run for run in runs if run["engine"] == engine and run["layout"] == layout):
            values = values_of(run)
            floor = run["floor"]["frames" if what == "drag frame interval" else "edits"]
            high = percentile(values, 0.95)
            times = high / percentile(floor, 0.95)
            met = high <= goal and (floor_times is None or times <= floor_times)
            limit = f"<= {goal} ms" + (f" and <= {floor_times}x the floor" if floor_times else "")
            print(f"  {engine}, {layout} layout, {run['size']}: {what}: {high:6.1f} ms, "
                  f"{times:4.2f}x the floor's {percentile(floor, 0.95):5.1f} ms; goal {limit}: "
                  f"{'met' if met else 'NOT met'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--layouts", default="demo,largest")
    parser.add_argument("--sizes", default="default,full")
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--binary", help="the application (default: the bench build's, else the debug build's)")
    options = parser.parse_args()
    binary = options.binary or next(
        (path for path in (os.path.join(ROOT, "build", kind, "src", "vellumtide") for kind in ("bench", "debug"))
         if os.path.exists(path)), None)
    if binary is None:
        raise SystemExit("build the application first (cmake --build --preset bench)")
    print(f"the window: {binary}")
    print(f"load average at the start: {os.getloadavg()[0]:.1f} (1 min) on {os.cpu_count()} CPUs", flush=True)

    standin = AccountStandin()
    standin.add_user(EMAIL, PASSWORD)
    phone = PhoneSimProcess({"devices": [{"udid": UDID, "device_id": 3, "connection": "USB"}],
                             "icon_state": largest_icon_state()})
    env = {**standin.client_env(), **phone.env()}
    runs = []
    try:
        for layout in options.layouts.split(","):
            for size in options.sizes.split(","):
                batch = [window_run(binary, layout, size == "full", env)]
                if not options.no_chromium:
                    batch.append(chromium_run(layout, size == "full"))
                for run in batch:
                    print_run(run)
                runs += batch
                sys.stdout.flush()
    finally:
        phone.stop()
        standin.stop()
    print_goals(runs)
    print(f"\nload average at the end: {os.getloadavg()[0]:.1f} (1 min)")


if __name__ == "__main__":
    start = time.monotonic()
    main()
    print(f"took {time.monotonic() - start:.0f} s")
