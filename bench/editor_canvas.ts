// The editor's canvas in Chromium through the browser rig: on the largest layout the simulated
// phone serves (a full Dock and 15 full pages, each with a folder of 15 pages), read after
// signing in, or on the built-in demo layout. One drag with real pointer moves across the
// cells in view (some 28 of them spread over the pages and the Dock, or every one where fewer
// are in view, so that the percentiles count as many moves at the window's default size as
// at its full size), then 50 edits (a
// drop of a page's last icon in view before its first, Ctrl+Z, Ctrl+Y and Ctrl+Z again, round
// after round), each timed from its pointerup or key press to the first frame painted after
// the canvas changed; then the same page replaced by a trivial one, timed the same way: the
// floor. Both panes stay open meanwhile: the Apps list holds every app (2,374 rows on the
// largest layout, drawn as far as they are in view) and the inspector shows the folder of
// page 1. bench/editor_window.py runs it beside the real window, through the settings
// VT_BENCH_LAYOUT (largest or demo), VT_BENCH_SIZE (full: tall enough for every page, the
// default; or default: the window's default size) and VT_BENCH_JSON (1 prints the figures as
// one line of JSON). VT_BENCH_SMOKE=1 makes a few moves and four edits on the demo layout at
// the default size and judges nothing: the test suite's check that the benchmark still runs.
//   cmake --build --preset debug && bash scripts/node.sh ui/node_modules/.bin/vite-node bench/editor_canvas.ts
// Goals on the largest layout (95th percentiles): frames of the drag 16.7 ms, script 8 ms a
// move, an edit 50 ms.
import { cpus, loadavg } from "node:os";

import type { CDPSession, Page } from "playwright-core";

import { AccountStandin } from "../ui/e2e/support/account_standin";
import { PageHost, launchBrowser } from "../ui/e2e/support/page_host";
import { PhoneSim } from "../ui/e2e/support/phone_sim";
import { mergeEnv } from "../ui/e2e/support/programs";

const EMAIL = "bench@example.com";
const PASSWORD = "correct-horse";
const PAGES = 15;
const PAGE_APPS = 23;
const SMOKE = process.env.VT_BENCH_SMOKE === "1";
const EDITS = SMOKE ? 4 : 50;
// The cells a drag crosses, eight pointer moves from each to the next.
const DRAG_TARGETS = SMOKE ? 3 : 28;
const FLOOR_KEYS = SMOKE ? 2 : 20;
const FLOOR_MOVES = SMOKE ? 5 : 60;

function largestIconState(): unknown[] {
  let next = 0;
  const app = () => {
    const n = next++;
    const id = `com.example.app${n}`;
    return { bundleIdentifier: id, displayIdentifier: id, displayName: `App ${n}` };
  };
  const dock = Array.from({ length: 4 }, app);
  const pages = Array.from({ length: PAGES }, (_, p) => [
    ...Array.from({ length: PAGE_APPS }, app),
    {
      displayName: `Folder ${p}`,
      listType: "folder",
      iconLists: Array.from({ length: 15 }, () => Array.from({ length: 9 }, app)),
    },
  ]);
  return [dock, ...pages];
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))]!;
}

function report(name: string, values: number[], budget?: number) {
  const median = percentile(values, 0.5);
  const high = percentile(values, 0.95);
  const share = budget === undefined ? "" : `  (${(high / budget).toFixed(2)} of ${budget} ms)`;
  console.log(
    `${name.padEnd(36)} median ${median.toFixed(2).padStart(7)} ms  p95 ${high.toFixed(2).padStart(7)} ms${share}  n=${values.length}`,
  );
}

function steps(from: [number, number], to: [number, number], count: number): [number, number][] {
  return Array.from({ length: count }, (_, n) => [
    from[0] + ((to[0] - from[0]) * (n + 1)) / count,
    from[1] + ((to[1] - from[1]) * (n + 1)) / count,
  ]);
}

async function moveInSteps(page: Page, from: [number, number], to: [number, number], count: number) {
  for (const point of steps(from, to, count)) await page.mouse.move(...point);
}

// Main-thread time the page spent, from Chromium's own counters, in milliseconds.
async function mainThread(cdp: CDPSession) {
  const { metrics } = (await cdp.send("Performance.getMetrics")) as { metrics: { name: string; value: number }[] };
  const value = (name: string) => (metrics.find((metric) => metric.name === name)?.value ?? 0) * 1000;
  return { script: value("ScriptDuration"), task: value("TaskDuration") };
}

const MARK_INPUT = `(() => {
  const bench = { since: null, floor: false };
  window.vtBench = bench;
  const mark = (event) => {
    if (event.type === "pointerup" || bench.floor || (event.ctrlKey && (event.key === "z" || event.key === "y"))) {
      bench.since = event.timeStamp;
    }
  };
  window.addEventListener("pointerup", mark, { capture: true });
  window.addEventListener("keydown", mark, { capture: true });
})();`;

// Times each change of `root` from the input marked before it to the first task after the
// frame that shows it.
const OBSERVE = (selector: string) => {
  const holder = window as unknown as { edits_: number[]; vtBench: { since: number | null } };
  holder.edits_ = [];
  holder.vtBench.since = null;
  new MutationObserver(() => {
    const since = holder.vtBench.since;
    if (since === null) return;
    holder.vtBench.since = null;
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => holder.edits_.push(performance.now() - since);
      channel.port2.postMessage(null);
    });
  }).observe(document.querySelector(selector)!, { subtree: true, childList: true, attributes: true, characterData: true });
};

interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
  seen: boolean;
}
interface CellsInView {
  pages: { cells: Box[] }[];
  dock: Box[];
}

// The movable cells of each page and the Dock's, each `seen` when it is in the canvas's view
// away from its top and bottom fifths, where a drag scrolls the canvas.
const cellsInView = (page: Page) =>
  page.evaluate((): CellsInView => {
    const view = document.querySelector(".canvas .pages")!.getBoundingClientRect();
    const [top, bottom] = [view.top + view.height / 5, view.bottom - view.height / 5];
    const inView = (b: DOMRect) => b.top >= top && b.bottom <= bottom && b.left >= view.left && b.right <= view.right;
    const box = (cell: Element): Box => {
      const b = cell.getBoundingClientRect();
      return { x: b.left, y: b.top, w: b.width, h: b.height, seen: inView(b) };
    };
    return {
      pages: [...document.querySelectorAll(".canvas section.page:not(.new-page)")].map((section) => ({
        cells: [...section.querySelectorAll(".cell:not(.locked)")].map(box),
      })),
      dock: [...document.querySelectorAll(".canvas .dock-row .cell")].map(box),
    };
  });

const at = (box: Box, fx = 0.5, fy = 0.3): [number, number] => [box.x + box.w * fx, box.y + box.h * fy];

async function frameIntervals<T>(page: Page, during: () => Promise<T>): Promise<[number[], T]> {
  await page.evaluate(() => {
    const holder = window as unknown as { frames_: number[] | null };
    const frames: number[] = [];
    holder.frames_ = frames;
    let last: number | undefined;
    const tick = (now: number) => {
      if (last !== undefined) frames.push(now - last);
      last = now;
      if (holder.frames_ === frames) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  const result = await during();
  const frames = await page.evaluate(() => {
    const holder = window as unknown as { frames_: number[] | null };
    const list = holder.frames_ ?? [];
    holder.frames_ = null;
    return list;
  });
  return [frames, result];
}

// Other work on the machine stretches every figure; the load is printed beside them.
function printLoad(when: string) {
  const [one, five] = loadavg();
  console.log(`load average ${when}: ${one!.toFixed(1)} (1 min), ${five!.toFixed(1)} (5 min) on ${cpus().length} CPUs`);
}

async function main() {
  const layout = SMOKE || process.env.VT_BENCH_LAYOUT === "demo" ? "demo" : "largest";
  const full = !SMOKE && process.env.VT_BENCH_SIZE !== "default";
  const json = process.env.VT_BENCH_JSON === "1";
  printLoad("at the start");
  const browser = await launchBrowser();
  const account = await AccountStandin.start();
  await account.addUser(EMAIL, PASSWORD);
  const phone = await PhoneSim.start({
    devices: [{ udid: "00008110000A1B2C3D4E5F60", device_id: 3, connection: "USB" }],
    icon_state: largestIconState(),
  });
  const host = await PageHost.start({ env: mergeEnv(account.env(), phone.env()) });
  try {
    // The page's input marks come first, before the editor's own listeners and what they
    // render within the same event.
    const page = await host.openPage(browser, { beforeLoad: async (p) => void (await p.addInitScript(MARK_INPUT)) });
    await page.setViewportSize({ width: 1480, height: 920 });
    if (layout === "demo") {
      await page.getByRole("button", { name: "Explore the demo" }).click();
      await page.getByRole("region", { name: "Page 1", exact: true }).waitFor();
    } else {
      await page.getByLabel("Email").fill(EMAIL);
      await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
      await page.getByRole("button", { name: "Sign in" }).click();
      await page.getByRole("region", { name: `Page ${PAGES}`, exact: true }).waitFor({ timeout: 120_000 }).catch(async (error) => {
        throw new Error(`the layout was not drawn: ${await page.locator("main").textContent()}`, { cause: error });
      });
      await page.locator('.canvas [data-item="1.23"]').dblclick();
      await page.locator(".folder-view").waitFor();
      await page.getByRole("complementary", { name: "Library" }).locator('.lib-row[aria-setsize="2374"]').first().waitFor();
    }
    if (full) {
      // Every page and the Dock in view at once, so the drag reaches them all without scrolling.
      const height = await page.evaluate(() => {
        const scroller = document.querySelector(".canvas .pages")!;
        return window.innerHeight + scroller.scrollHeight - scroller.clientHeight + 60;
      });
      await page.setViewportSize({ width: 1480, height });
    }
    const size = page.viewportSize()!;
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");

    // ---- one drag across the cells in view ----
    const cells = await cellsInView(page);
    const seen = [...cells.pages.flatMap((p) => p.cells), ...cells.dock].filter((box) => box.seen);
    const stride = Math.max(1, Math.floor(seen.length / DRAG_TARGETS));
    const targets = seen.filter((_, n) => n % stride === 0).map((box) => at(box));
    const start = targets[0]!;
    await page.mouse.move(...start);
    await page.mouse.down();
    await page.mouse.move(start[0] + 10, start[1] + 10);
    await page.locator(".drag-overlay").waitFor();
    const path: [number, number][] = [];
    let from: [number, number] = [start[0] + 10, start[1] + 10];
    for (const target of targets) {
      path.push(...steps(from, target, 8));
      from = target;
    }
    // Each move's main-thread time is what the page spent until the next move is sent.
    const [frames, [script, tasks]] = await frameIntervals(page, async () => {
      const script: number[] = [];
      const tasks: number[] = [];
      let before = await mainThread(cdp);
      for (const point of path) {
        await page.mouse.move(...point);
        const after = await mainThread(cdp);
        script.push(after.script - before.script);
        tasks.push(after.task - before.task);
        before = after;
      }
      return [script, tasks] as const;
    });
    await page.keyboard.press("Escape");
    await page.mouse.up();
    await page.evaluate(() => void (document.querySelector(".canvas .pages")!.scrollTop = 0));

    // ---- 50 edits: drop, Ctrl+Z, Ctrl+Y, Ctrl+Z, round after round ----
    await page.evaluate(OBSERVE, ".canvas");
    const edits = () => page.evaluate(() => (window as unknown as { edits_: number[] }).edits_.length);
    const footer = page.locator("footer");
    const waitEdit = async (count: number, changed: boolean) => {
      await page.waitForFunction((c) => (window as unknown as { edits_: number[] }).edits_.length > c, count);
      if (changed) await footer.getByText("draft change").waitFor();
      else await footer.getByText("No draft changes").waitFor();
    };
    // The pages with two icons in view.
    const inView = (await cellsInView(page)).pages.flatMap((p, n) => (p.cells.filter((box) => box.seen).length > 1 ? [n] : []));
    const kinds = Array.from({ length: EDITS }, (_, n) => (["drop", "undo", "redo", "undo"] as const)[n % 4]!);
    for (const [n, kind] of kinds.entries()) {
      const count = await edits();
      if (kind === "drop") {
        // The page's last icon in view, dropped before its first.
        const pageCells = (await cellsInView(page)).pages[inView[Math.floor(n / 4) % inView.length]!]!.cells.filter((box) => box.seen);
        const from = at(pageCells[pageCells.length - 1]!);
        await page.mouse.move(...from);
        await page.mouse.down();
        await moveInSteps(page, from, at(pageCells[0]!, 0.1), 6);
        await page.locator(".canvas .zone-before").waitFor();
        await page.mouse.up();
        await waitEdit(count, true);
      } else {
        await page.keyboard.press(kind === "undo" ? "Control+z" : "Control+y");
        await waitEdit(count, kind === "redo");
      }
    }
    const times = await page.evaluate(() => (window as unknown as { edits_: number[] }).edits_);
    const byKind = (kind: string) => times.filter((_, n) => kinds[n] === kind);

    // ---- the floor: the same browser with a trivial page ----
    await page.evaluate(() => {
      document.body.innerHTML = '<p id="floor" style="font: 32px sans-serif; margin: 40px">0</p>';
      const line = document.getElementById("floor")!;
      window.addEventListener("keydown", () => void (line.textContent = String(Number(line.textContent) + 1)));
      (window as unknown as { vtBench: { floor: boolean } }).vtBench.floor = true;
    });
    await page.evaluate(OBSERVE, "#floor");
    for (let n = 0; n < FLOOR_KEYS; ++n) {
      await page.keyboard.press("a");
      await page.waitForFunction((c) => (window as unknown as { edits_: number[] }).edits_.length > c, n);
    }
    const floorEdits = await page.evaluate(() => (window as unknown as { edits_: number[] }).edits_);
    const [floorFrames] = await frameIntervals(page, async () => {
      for (let n = 0; n < FLOOR_MOVES; ++n) await page.mouse.move(100 + 5 * n, 300 + 3 * (n % 20));
    });

    if (json) {
      const result = {
        layout,
        size: `${size.width}x${size.height}`,
        frames,
        moves: path.length,
        script,
        edits: { all: times, drop: byKind("drop"), undo: byKind("undo"), redo: byKind("redo") },
        floor: { edits: floorEdits, frames: floorFrames },
      };
      console.log(`result ${JSON.stringify(result)}`);
    } else {
      console.log(`${layout} layout, viewport ${size.width}x${size.height}`);
      report("floor: key to painted frame", floorEdits);
      report("floor: frame interval", floorFrames);
      report("drag: frame interval", frames, 16.7);
      report("drag: script per move", script, 8);
      report("drag: main-thread tasks per move", tasks);
      report("edit: drop to painted frame", byKind("drop"), 50);
      report("edit: Ctrl+Z to painted frame", byKind("undo"), 50);
      report("edit: Ctrl+Y to painted frame", byKind("redo"), 50);
      report(`edit: all ${EDITS}`, times, 50);
    }
    printLoad("at the end");
  } finally {
    await host.close();
    await phone.stop();
    await account.stop();
    await browser.close();
  }
}

await main();
