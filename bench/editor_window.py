#!/usr/bin/env python3
"""The editor at the speed of the screen: the same drag and the same 50 edits in the real
window (WebKitGTK on a private Xvfb display) and in Chromium (bench/editor_canvas.ts through
the browser rig), each beside a trivial page in the same engine, the floor.

In the window the input goes through the X server as a user's does (XTest), and what the
user sees is timed on the X server (XDamage): bench/screen_input_probe.c gives the input and
stamps every change of the window's pixels. WebKitWebDriver only signs in, reads where the
cells are and waits for the page to settle between inputs. Every window lies wholly on its
screen.

For each layout (the built-in demo, and the largest layout read from the simulated phone
after signing in at the account stand-in) and each window size (the window's default, and
one tall enough to show every page), the window:
  - drags one icon across the cells in view (some 28 of them spread over the pages and the
    Dock, or every one where fewer are in view, away from the edges where a drag scrolls the
    canvas), eight pointer moves between each two, one every 16 ms, and records the intervals
    between changes on the screen meanwhile;
  - makes 50 edits: a drop of a page's last icon in view before its first, Ctrl+Z, Ctrl+Y and
    Ctrl+Z again, round after round on the pages in view, each timed from its input (the
    button's release or the key press) to the first change of the window's pixels;
  - then replaces its page with a trivial one (a line of text that a key press or a pointer
    move changes) and times 100 key presses and as many pointer moves as the drag made there
    in the same way: the floor.
Beside these, as a split, the page's own marks: each input's event time stamp to the first
task after the animation frame that follows the change of the canvas, and the intervals
between animation frames. WebKit exposes no script time; Chromium's is read from its own
counters. Where the window paints (on the CPU or through GL, with or without compositing) is
read from the web process's environment and the libraries it has loaded.

    cmake --preset bench && cmake --build --preset bench
    cmake --build --preset debug     # vt-host and the page for the Chromium half
    python3 bench/editor_window.py [--layouts demo,largest] [--sizes default,full] [--no-chromium]
--smoke makes a few moves and four edits in the window on the demo layout at its default
size, without Chromium, and judges nothing: the test suite's check that the benchmark still
runs.
Goals in the window: on the largest layout edits reach the screen within 50 ms (95th
percentile) at the default size and 100 ms at the full size, and a drag changes the screen
every 17 ms (median) and within 33 ms (95th percentile); on the demo layout edits within
50 ms and 3x the floor. In Chromium on the largest, script 8 ms a move and edits 50 ms.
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
from shell_driver import app_session, descendant_pids, process_name  # noqa: E402

EMAIL = "bench@example.com"
PASSWORD = "correct-horse"
UDID = "00008110000A1B2C3D4E5F60"
PAGES = 15
PAGE_APPS = 23
EDITS = 50
# The cells a drag crosses, eight pointer moves from each to the next.
DRAG_TARGETS = 28
FLOOR_KEYS = 100
FLOOR_MOVES = 100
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
# that shows it), and the intervals between animation frames. Each timed input is announced
# (`expect`) before it is given, and its change is the first one seen after the announcement:
# the editor's own key listener comes before these, so a change may be seen before its key's
# event, whose time stamp, from the X server's clock, may also run ahead of the page's.
PROBE = """
if (!window.vtBench) {
  const bench = window.vtBench = { inputs: [], changes: [], frames: null, observer: null };
  const mark = (event) => {
    const input = bench.inputs[bench.inputs.length - 1];
    if (input && input.at === null) input.at = event.timeStamp;
  };
  addEventListener('pointerup', mark, {capture: true});
  addEventListener('keydown', mark, {capture: true});
  bench.expect = () => { bench.inputs.push({ from: bench.changes.length, at: null }); };
  bench.observe = (root) => {
    bench.observer?.disconnect();
    bench.inputs = [];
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
    for (const input of bench.inputs) {
      next = Math.max(next, input.from);
      const change = bench.changes[next++];
      if (input.at === null || !change || change.painted === null) break;
      out.push([change.painted - input.at, change.changed - input.at]);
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


def steps(start, end, count):
    (x0, y0), (x1, y1) = start, end
    return [(x0 + (x1 - x0) * n / count, y0 + (y1 - y0) * n / count) for n in range(1, count + 1)]


def point(cell, fx=0.5, fy=0.3):
    return (cell["x"] + cell["w"] * fx, cell["y"] + cell["h"] * fy)


def intervals(times):
    return [b - a for a, b in zip(times, times[1:])]


class Screen:
    """bench/screen_input_probe.c on the display: input through XTest, changes of the watched
    part of the screen timed by XDamage."""

    def __init__(self, probe, display):
        self.process = subprocess.Popen([probe], env={**os.environ, "DISPLAY": display},
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def call(self, *words):
        line = " ".join(str(round(word) if isinstance(word, float) else word) for word in words)
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().split()
        if not answer or answer[0] in ("error", "timeout"):
            raise RuntimeError(f"screen probe: {line[:60]}: {' '.join(answer) or 'no answer'}")
        return answer

    def timed(self, *words):
        """Ms from the input to the first change of the watched part."""
        return float(self.call("timed", *words)[1])

    def path(self, points, interval=16):
        """The times of the changes while the pointer moves through `points`."""
        return [float(at) for at in self.call("path", interval, *(c for p in points for c in p))[1:]]

    def close(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


class Window:
    """One session of the real window, with the probes in its page, its input given and its
    pixels watched through the X server."""

    def __init__(self, driver, screen):
        self.driver = driver
        self.screen = screen
        self.offset = (0, 0)

    def install(self):
        self.driver.execute(PROBE)

    def watch(self, screen_size):
        """Watches the window's pixels, once the whole window lies on the screen, and finds
        where the page's viewport lies on the screen from a pointer move."""
        rect = self.driver.window_rect()
        x, y, width, height = rect["x"], rect["y"], rect["width"], rect["height"]
        if x < 0 or y < 0 or x + width > screen_size[0] or y + height > screen_size[1]:
            raise RuntimeError(f"the window {width}x{height}+{x}+{y} does not lie wholly on the "
                               f"{screen_size[0]}x{screen_size[1]} screen")
        self.screen.call("watch", x, y, width, height)
        at = (x + width // 2, y + height // 2)
        self.driver.execute(
            "window.vtBench.pointer = null; addEventListener('pointermove', (event) => {"
            " window.vtBench.pointer = [event.clientX, event.clientY]; }, {capture: true, once: true})")
        self.screen.call("move", *at)
        self.driver.wait_for(lambda: self.driver.execute("return window.vtBench.pointer"), interval=0.02)
        client = self.driver.execute("return window.vtBench.pointer")
        self.offset = (at[0] - client[0], at[1] - client[1])

    def on_screen(self, client_point):
        return (client_point[0] + self.offset[0], client_point[1] + self.offset[1])

    def edits(self):
        return self.driver.execute(EDIT_COUNT)

    def timed(self, *words):
        """The screen's time from the input `words` to its change, announced to the page so
        that its own marks pair the input with its change."""
        self.driver.execute("window.vtBench.expect()")
        return self.screen.timed(*words)

    def wait_edit(self, count, changed):
        """Until the edit after `count` is timed and the footer says whether the draft differs."""
        try:
            self.driver.wait_for(lambda: self.edits() > count, timeout=60, interval=0.02)
        except TimeoutError:
            seen = self.driver.execute(
                "return {inputs: window.vtBench.inputs.slice(-3), changes: window.vtBench.changes.slice(-3),"
                " footer: document.querySelector('footer').textContent,"
                " focus: document.activeElement?.outerHTML.slice(0, 120)}")
            raise RuntimeError(f"the page timed no edit after the {count}th: {seen}")
        self.driver.wait_for(lambda: (self.driver.execute(FOOTER) != "No draft changes") == changed,
                             timeout=60, interval=0.02)

    def drag(self):
        """One drag across the cells in view: the intervals between changes on the screen,
        and between the page's animation frames, meanwhile."""
        cells = self.driver.execute(CELLS_IN_VIEW)
        seen = [c for c in [*(c for page in cells["pages"] for c in page["cells"]), *cells["dock"]] if c["seen"]]
        targets = [point(c) for c in seen[::max(1, len(seen) // DRAG_TARGETS)]]
        start = targets[0]
        self.screen.call("move", *self.on_screen(start))
        self.screen.call("down")
        self.screen.call("move", *self.on_screen((start[0] + 10, start[1] + 10)))
        self.driver.wait_for(lambda: self.driver.execute(
            "return document.querySelector('.drag-overlay') !== null"), interval=0.02)
        path, at = [], (start[0] + 10, start[1] + 10)
        for target in targets:
            path += steps(at, target, 8)
            at = target
        self.driver.execute("window.vtBench.startFrames()")
        changes = self.screen.path([self.on_screen(p) for p in path])
        frames = self.driver.execute("return window.vtBench.stopFrames()")
        self.screen.call("key", "Escape")
        self.screen.call("up")
        self.driver.wait_for(lambda: self.driver.execute(
            "return document.querySelector('.drag-overlay, .dragging') === null"), interval=0.02)
        self.driver.execute("document.querySelector('.canvas .pages').scrollTop = 0")
        return {"screen": intervals(changes), "page": frames, "moves": len(path)}

    def drop(self, page):
        """Drops the page's last icon in view before its first: ms from the release to the
        screen."""
        cells = [cell for cell in self.driver.execute(CELLS_IN_VIEW)["pages"][page]["cells"] if cell["seen"]]
        start, end = point(cells[-1]), point(cells[0], 0.1)
        self.screen.call("move", *self.on_screen(start))
        self.screen.call("down")
        self.screen.path([self.on_screen(p) for p in steps(start, end, 6)])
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
        shown = self.timed("up")
        self.wait_edit(count, True)
        return shown

    def key(self, value, changed):
        """Ctrl and `value`: ms from the key press to the screen."""
        count = self.edits()
        shown = self.timed("key", value, "ctrl")
        self.wait_edit(count, changed)
        return shown

    def fifty_edits(self):
        """Drop, Ctrl+Z, Ctrl+Y, Ctrl+Z on the pages in view in turn: the times to the screen
        by kind, and the page's own marks."""
        # The pages with two icons in view.
        pages = [n for n, page in enumerate(self.driver.execute(CELLS_IN_VIEW)["pages"])
                 if sum(cell["seen"] for cell in page["cells"]) > 1]
        kinds = (["drop", "undo", "redo", "undo"] * EDITS)[:EDITS]
        self.driver.execute("window.vtBench.observe(document.querySelector('.canvas'))")
        times = []
        for n, kind in enumerate(kinds):
            if kind == "drop":
                times.append(self.drop(pages[(n // 4) % len(pages)]))
            else:
                times.append(self.key("z" if kind == "undo" else "y", kind == "redo"))
        paired = self.driver.execute("return window.vtBench.paired()")
        return {kind: [t for t, k in zip(times, kinds) if k == kind] for kind in ("drop", "undo", "redo")} | {
            "all": times, "page": [painted for painted, _ in paired],
            "to change": [changed for _, changed in paired],
            "change to frame": [painted - changed for painted, changed in paired]}

    def floor(self, moves):
        """The same window with a trivial page that a key press or a pointer move changes: key
        presses to the screen, and the intervals between changes on the screen while the
        pointer moves as often as the drag moved it."""
        self.driver.execute("""
          document.body.innerHTML = '<p id="floor" style="font: 32px sans-serif; margin: 40px">0</p>';
          const line = document.getElementById('floor');
          const next = () => { line.textContent = String(Number(line.textContent) + 1); };
          addEventListener('keydown', next);
          addEventListener('pointermove', next);
          window.vtBench.observe(line);
        """)
        keys = []
        for n in range(FLOOR_KEYS):
            keys.append(self.timed("key", "a"))
            self.driver.wait_for(lambda: int(self.driver.execute(
                "return document.getElementById('floor').textContent")) > n, interval=0.02)
        page = self.driver.execute("return window.vtBench.timed()")
        path = [self.on_screen((100 + 5 * (n % 200), 300 + 3 * (n % 20))) for n in range(max(FLOOR_MOVES, moves))]
        self.driver.execute("window.vtBench.startFrames()")
        changes = self.screen.path(path)
        frames = self.driver.execute("return window.vtBench.stopFrames()")
        return {"edits": keys, "page edits": page, "frames": intervals(changes), "page frames": frames}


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


def window_run(binary, probe, layout, full, env):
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
            # Grown downwards from where it was centred, the window would reach past the
            # screen's bottom: it moves to the top.
            driver.session_request("POST", "/window/rect", {
                "x": rect["x"], "y": 0, "width": rect["width"],
                "height": min(SCREEN[1], rect["height"] + extra + 60)})
            driver.wait_for(lambda: driver.execute(
                "const s = document.querySelector('.canvas .pages'); return s.scrollHeight <= s.clientHeight"),
                timeout=30)
        size = driver.window_rect()
        screen = Screen(probe, driver.display)
        try:
            window = Window(driver, screen)
            window.install()
            window.watch(SCREEN)
            drag = window.drag()
            edits = window.fifty_edits()
            how = painting(driver.app_pid())
            floor = window.floor(drag["moves"])
        finally:
            screen.close()
    return {"engine": "WebKitGTK window", "layout": layout, "size kind": "full" if full else "default",
            "size": f"{size['width']}x{size['height']}", "painting": how, "frames": drag["screen"],
            "page frames": drag["page"], "moves": drag["moves"], "script": None, "edits": edits,
            "floor": floor}


def chromium_run(layout, full):
    """bench/editor_canvas.ts on the layout, its figures as one JSON line."""
    env = {**os.environ, "VT_BENCH_LAYOUT": layout, "VT_BENCH_SIZE": "full" if full else "default",
           "VT_BENCH_JSON": "1"}
    vite_node = os.path.join(ROOT, "ui", "node_modules", ".bin", "vite-node")
    out = subprocess.run(["bash", os.path.join(ROOT, "scripts", "node.sh"), vite_node,
                          os.path.join(ROOT, "bench", "editor_canvas.ts")], cwd=ROOT, env=env,
                         capture_output=True, text=True, timeout=1800)
    for line in out.stdout.splitlines():
        if line.startswith("result "):
            return {"engine": "Chromium", "size kind": "full" if full else "default",
                **json.loads(line[len("result "):])}
    raise RuntimeError(f"editor_canvas.ts gave no result:\n{out.stdout}\n{out.stderr}")


def ms(values):
    return f"{percentile(values, 0.5):6.1f} /{percentile(values, 0.95):6.1f}"


def ratio(values, floor):
    return f"{percentile(values, 0.95) / percentile(floor, 0.95):5.2f}x" if values and floor else "    -"


def print_run(run):
    floor = run["floor"]
    window = run["engine"] == "WebKitGTK window"
    shown = "to the screen" if window else "to painted frame"
    changes = "changes on the screen" if window else "frames"
    print(f"\n{run['engine']}, {run['layout']} layout, window {run['size']}"
          + (f": {run['painting']}" if run.get("painting") else ""))
    print(f"  floor (trivial page): key {shown} p50/p95 {ms(floor['edits'])} ms "
          f"(n={len(floor['edits'])}), interval between {changes} p50/p95 {ms(floor['frames'])} ms "
          f"(n={len(floor['frames'])})")
    print(f"  drag, {run['moves']} moves: interval between {changes} p50/p95 {ms(run['frames'])} ms "
          f"({ratio(run['frames'], floor['frames'])} the floor's p95), n={len(run['frames'])}")
    if run["script"]:
        print(f"  drag: script per move p50/p95 {ms(run['script'])} ms")
    else:
        print("  drag: script per move: not exposed by this engine")
    for kind, label in (("all", f"{EDITS} edits"), ("drop", "drops"), ("undo", "Ctrl+Z"), ("redo", "Ctrl+Y")):
        values = run["edits"][kind]
        print(f"  {label + ':':9} input {shown} p50/p95 {ms(values)} ms "
              f"({ratio(values, floor['edits'])} the floor's p95), n={len(values)}")
    if window:
        print(f"  split, the page's own marks: edits from the event's time stamp to the painted frame "
              f"p50/p95 {ms(run['edits']['page'])} ms (to the change {ms(run['edits']['to change'])} ms, "
              f"the change to the painted frame {ms(run['edits']['change to frame'])} ms); drag's "
              f"animation frames p50/p95 {ms(run['page frames'])} ms; floor: key to painted frame "
              f"{ms(floor['page edits'])} ms, animation frames {ms(floor['page frames'])} ms")


# The goals: (engine, layout, window size or None for both, what, the run's values, the
# floor's values it is compared with, the goal in ms for the 95th percentile, for the
# median or None, the most the 95th percentile may be as a multiple of the floor's or None).
GOALS = (
    ("Chromium", "largest", None, "script per move", lambda run: run["script"], None, 8, None, None),
    ("Chromium", "largest", None, "input to painted frame, edits", lambda run: run["edits"]["all"],
     "edits", 50, None, None),
    ("WebKitGTK window", "demo", None, "input to the screen, edits", lambda run: run["edits"]["all"],
     "edits", 50, None, 3),
    ("WebKitGTK window", "largest", None, "drag: interval between changes on the screen",
     lambda run: run["frames"], "frames", 33, 17, None),
    ("WebKitGTK window", "largest", "default", "input to the screen, edits",
     lambda run: run["edits"]["all"], "edits", 50, None, None),
    ("WebKitGTK window", "largest", "full", "input to the screen, edits",
     lambda run: run["edits"]["all"], "edits", 100, None, None),
)


def print_goals(runs):
    """Each goal against the runs it concerns, with the floor beside it."""
    print("\ngoals:")
    for engine, layout, size, what, values_of, floor_of, goal, median_goal, floor_times in GOALS:
        for run in (run for run in runs if run["engine"] == engine and run["layout"] == layout
                    and size in (None, run["size kind"])):
            values = values_of(run)
            high, middle = percentile(values, 0.95), percentile(values, 0.5)
            met = high <= goal and (median_goal is None or middle <= median_goal)
            figure = f"p95 {high:6.1f} ms" + (f", p50 {middle:5.1f} ms" if median_goal else "")
            limit = f"p95 <= {goal} ms" + (f", p50 <= {median_goal} ms" if median_goal else "")
            if floor_of:
                floor = percentile(run["floor"][floor_of], 0.95)
                figure += f", {high / floor:4.2f}x the floor's p95 {floor:5.1f} ms"
                if floor_times:
                    met = met and high / floor <= floor_times
                    limit += f" and <= {floor_times}x the floor"
            print(f"  {engine}, {layout} layout, {run['size']}: {what}: {figure}; goal {limit}: "
                  f"{'met' if met else 'NOT met'}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--layouts", default="demo,largest")
    parser.add_argument("--sizes", default="default,full")
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--binary", help="the application (default: the bench build's, else the debug build's)")
    parser.add_argument("--smoke", action="store_true", help="a short run that judges nothing")
    options = parser.parse_args()
    if options.smoke:
        global EDITS, DRAG_TARGETS, FLOOR_KEYS, FLOOR_MOVES
        EDITS, DRAG_TARGETS, FLOOR_KEYS, FLOOR_MOVES = 4, 3, 2, 5
        options.layouts, options.sizes, options.no_chromium = "demo", "default", True
    binary = options.binary or next(
        (path for path in (os.path.join(ROOT, "build", kind, "src", "vellumtide") for kind in ("bench", "debug"))
         if os.path.exists(path)), None)
    if binary is None:
        raise SystemExit("build the application first (cmake --build --preset bench)")
    # The probe is built beside the window: build/<preset>/bench beside build/<preset>/src.
    probe = os.path.join(os.path.dirname(os.path.dirname(binary)), "bench", "screen_input_probe")
    if not os.path.exists(probe):
        raise SystemExit(f"build the screen probe first: {probe}")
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
                batch = [window_run(binary, probe, layout, size == "full", env)]
                if not options.no_chromium:
                    batch.append(chromium_run(layout, size == "full"))
                for run in batch:
                    print_run(run)
                runs += batch
                sys.stdout.flush()
    finally:
        phone.stop()
        standin.stop()
    if not options.smoke:
        print_goals(runs)
    print(f"\nload average at the end: {os.getloadavg()[0]:.1f} (1 min)")


if __name__ == "__main__":
    start = time.monotonic()
    main()
    print(f"took {time.monotonic() - start:.0f} s")
