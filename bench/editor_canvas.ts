// The editor's canvas in Chromium through the browser rig, signed in and reading the largest
// layout the simulated phone serves (a full Dock and 15 full pages, each with a folder of
// 15 pages): one drag with real pointer moves across every page and the Dock, then 50 edits
// (25 drops, each undone with Ctrl+Z), each timed from its pointerup or key press to the
// first frame painted after the draft changed on screen. Both panes stay open meanwhile: the
// Apps list holds every app (2,374 rows, drawn as far as they are in view) and the inspector
// shows the 15-page folder of page 1.
//   cmake --build --preset debug && ui/node_modules/.bin/vite-node bench/editor_canvas.ts
// Budgets (95th percentiles): frames of the drag 16.7 ms, script 8 ms a move, an edit 100 ms.
import { cpus, loadavg } from "node:os";

import type { CDPSession, Page } from "playwright-core";

import { AccountStandin, PageHost, PhoneSim, launchBrowser, mergeEnv } from "../ui/e2e/support/page_host";

const EMAIL = "bench@example.com";
const PASSWORD = "correct-horse";
const PAGES = 15;
const PAGE_APPS = 23;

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

async function centre(page: Page, selector: string, fy = 0.5): Promise<[number, number]> {
  const box = (await page.locator(selector).first().boundingBox())!;
  return [box.x + box.width / 2, box.y + box.height * fy];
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
  const mark = (event) => {
    if (event.type === "pointerup" || event.key === "z") window.since_ = event.timeStamp;
  };
  window.since_ = null;
  window.addEventListener("pointerup", mark, { capture: true });
  window.addEventListener("keydown", mark, { capture: true });
})();`;

const cell = (id: string) => `.canvas [data-item="${id}"]`;

// Other work on the machine stretches every figure; the load is printed beside them.
function printLoad(when: string) {
  const [one, five] = loadavg();
  console.log(`load average ${when}: ${one!.toFixed(1)} (1 min), ${five!.toFixed(1)} (5 min) on ${cpus().length} CPUs`);
}

async function main() {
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
    await page.getByLabel("Email").fill(EMAIL);
    await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("region", { name: `Page ${PAGES}`, exact: true }).waitFor({ timeout: 120_000 }).catch(async (error) => {
      throw new Error(`the layout was not drawn: ${await page.locator("main").textContent()}`, { cause: error });
    });
    await page.locator(cell("1.23")).dblclick();
    await page.locator(".folder-view").waitFor();
    await page.getByRole("complementary", { name: "Library" }).locator('.lib-row[aria-setsize="2374"]').first().waitFor();
    // Every page and the Dock in view at once, so the drag reaches them all without scrolling.
    const height = await page.evaluate(() => document.querySelector(".canvas")!.scrollHeight + 200);
    await page.setViewportSize({ width: 1480, height });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");

    // ---- one drag across every page and the Dock ----
    const start = await centre(page, cell("1.0"), 0.3);
    await page.mouse.move(...start);
    await page.mouse.down();
    await page.mouse.move(start[0] + 10, start[1] + 10);
    await page.locator(".drag-overlay").waitFor();
    // Where the pointer goes, measured before the clock starts: reading the boxes costs
    // the page layout and script time of its own.
    const targets: [number, number][] = [];
    for (let p = 1; p <= PAGES; ++p) {
      for (const i of [0, 11, 22]) targets.push(await centre(page, cell(`${p}.${i}`), 0.3));
    }
    for (let i = 0; i < 4; ++i) targets.push(await centre(page, cell(`0.${i}`), 0.3));
    const path: [number, number][] = [];
    let at: [number, number] = [start[0] + 10, start[1] + 10];
    for (const target of targets) {
      path.push(...steps(at, target, 8));
      at = target;
    }
    await page.evaluate(() => {
      const frames: number[] = [];
      let last: number | undefined;
      const tick = (now: number) => {
        if (last !== undefined) frames.push(now - last);
        last = now;
        if ((window as unknown as { frames_: number[] | null }).frames_) requestAnimationFrame(tick);
      };
      (window as unknown as { frames_: number[] | null }).frames_ = frames;
      requestAnimationFrame(tick);
    });
    // Each move's main-thread time is what the page spent until the next move is sent.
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
    const frames = await page.evaluate(() => {
      const holder = window as unknown as { frames_: number[] | null };
      const list = holder.frames_ ?? [];
      holder.frames_ = null;
      return list;
    });
    await page.keyboard.press("Escape");
    await page.mouse.up();
    report("drag: frame interval", frames, 16.7);
    report("drag: script per move", script, 8);
    report("drag: main-thread tasks per move", tasks);

    // ---- 50 edits: 25 drops, each undone ----
    await page.evaluate(() => {
      const holder = window as unknown as { edits_: number[]; since_: number | null };
      holder.edits_ = [];
      holder.since_ = null;
      new MutationObserver(() => {
        const since = holder.since_;
        if (since === null) return;
        holder.since_ = null;
        // After the frame that shows the change: a task queued from its animation frame.
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => holder.edits_.push(performance.now() - since);
          channel.port2.postMessage(null);
        });
      }).observe(document.querySelector(".canvas")!, { subtree: true, childList: true, attributes: true });
    });
    const edits = () => page.evaluate(() => (window as unknown as { edits_: number[] }).edits_.length);
    for (let n = 0; n < 25; ++n) {
      const p = (n % PAGES) + 1;
      const from = await centre(page, cell(`${p}.${(n % 10) + 12}`), 0.3);
      const box = (await page.locator(cell(`${p}.${n % 10}`)).boundingBox())!;
      await page.mouse.move(...from);
      await page.mouse.down();
      await moveInSteps(page, from, [box.x + box.width * 0.1, box.y + box.height * 0.3], 6);
      await page.locator(`${cell(`${p}.${n % 10}`)}.zone-before`).waitFor();
      const count = await edits();
      await page.mouse.up();
      await page.waitForFunction((c) => (window as unknown as { edits_: number[] }).edits_.length > c, count);
      await page.locator("footer").getByText("draft change").waitFor();
      await page.keyboard.press("Control+z");
      await page.waitForFunction((c) => (window as unknown as { edits_: number[] }).edits_.length > c + 1, count);
      await page.locator("footer").getByText("No draft changes").waitFor();
    }
    const times = await page.evaluate(() => (window as unknown as { edits_: number[] }).edits_);
    // They alternate: a drop, then its undo.
    report("edit: drop to painted frame", times.filter((_, n) => n % 2 === 0), 100);
    report("edit: Ctrl+Z to painted frame", times.filter((_, n) => n % 2 === 1), 100);
    report("edit: all 50", times, 100);
    printLoad("at the end");
  } finally {
    await host.close();
    await phone.stop();
    await account.stop();
    await browser.close();
  }
}

await main();
