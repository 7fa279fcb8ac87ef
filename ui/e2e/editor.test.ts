// The editor in a real browser, dragged with real pointer events: on the demo layout the
// zones a drag shows, what each drop does, the folder dialog, undo, and the drags that must
// not start or must change nothing; with the simulated phone, the draft built from its read,
// and draft changes kept from a Refresh, from a read that comes by itself once the phone is
// back, and from a sign-out that fails. The page runs over the shell's bridge and vt-host,
// and demo mode calls no device command.
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";

import { AccountStandin } from "./support/account_standin";
import { PageHost, launchBrowser, type OpenOptions } from "./support/page_host";
import { PhoneSim } from "./support/phone_sim";
import { mergeEnv } from "./support/programs";

let browser: Browser;
let host: PageHost;
let page: Page;

beforeAll(async () => {
  browser = await launchBrowser();
  host = await PageHost.start();
});
afterAll(async () => {
  // Only the demo ran against this host.
  expect(host.calls().filter((call) => call.name.startsWith("device_"))).toEqual([]);
  await host.close();
  await browser.close();
});
afterEach(async () => {
  await page.close();
});

// Tall enough for the pages and the Dock at once, unless a test wants the window's size.
async function openDemo(height = 1800, options: OpenOptions = {}, width = 1480) {
  page = await host.openPage(browser, options);
  await page.setViewportSize({ width, height });
  await page.getByRole("button", { name: "Explore the demo" }).click();
  await page.getByRole("region", { name: "Page 1" }).waitFor();
}

const cell = (name: string) => page.getByRole("button", { name, exact: true });
const region = (name: string) => page.getByRole("region", { name, exact: true });
const footer = () => page.locator("footer");
const toast = () => page.locator(".toast");

// Presses on the middle of `from`'s tile and moves in steps to the point of `to` at the
// fractions (fx, fy) of its box; the button stays down until `release`.
async function dragOver(from: Locator, to: Locator, fx = 0.5, fy = 0.35) {
  const start = (await from.boundingBox())!;
  const end = (await to.boundingBox())!;
  const [x0, y0] = [start.x + start.width / 2, start.y + 25];
  const [x1, y1] = [end.x + end.width * fx, end.y + end.height * fy];
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  const steps = 8;
  for (let n = 1; n <= steps; ++n) await page.mouse.move(x0 + ((x1 - x0) * n) / steps, y0 + ((y1 - y0) * n) / steps);
  await settled();
}

// Two painted frames: the target under the pointer is drawn, as a hand that drops sees it.
function settled() {
  return page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

async function drag(from: Locator, to: Locator, fx?: number, fy?: number) {
  await dragOver(from, to, fx, fy);
  await page.mouse.up();
}

const zoneOf = (target: Locator) =>
  target.evaluate((element) => [...element.classList].find((name) => name.startsWith("zone-")) ?? null);

describe("a drag shows where it would drop", () => {
  it("page icon before, combine, after; widget before; Dock halves; pages outlined; Escape, resize or hiding cancels", async () => {
    await openDemo();
    const tunebox = cell("Tunebox");
    await dragOver(cell("Snapline"), tunebox, 0.1);
    await expect.poll(() => zoneOf(tunebox)).toBe("zone-before");
    expect(await cell("Snapline").getAttribute("class")).toContain("dragging");
    for (const [fx, zone] of [[0.5, "zone-combine"], [0.9, "zone-after"]] as const) {
      const box = (await tunebox.boundingBox())!;
      await page.mouse.move(box.x + box.width * fx, box.y + box.height * 0.35, { steps: 3 });
      await expect.poll(() => zoneOf(tunebox)).toBe(zone);
    }
    const widget = page.getByRole("button", { name: /^Calendar widget\./ });
    const widgetBox = (await widget.boundingBox())!;
    await page.mouse.move(widgetBox.x + widgetBox.width / 2, widgetBox.y + widgetBox.height / 2, { steps: 3 });
    await expect.poll(() => zoneOf(widget)).toBe("zone-before");

    for (const target of [region("Page 2"), region("New page")]) {
      const box = (await target.boundingBox())!;
      await page.mouse.move(box.x + box.width - 12, box.y + box.height - 12, { steps: 4 });
      await expect.poll(() => target.getAttribute("class")).toContain("outlined");
    }

    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".dragging, .outlined").count()).toBe(0);
    await page.mouse.up();
    expect(await cell("Snapline").getAttribute("aria-pressed")).toBe("true");
    expect(await footer().textContent()).toBe("No draft changes");
    expect(await region("Page 1").getByRole("button").nth(2).getAttribute("aria-label")).toBe("Snapline");

    // Within the full Dock its icons split in halves.
    const dockCell = (name: string) => region("Dock").getByRole("button", { name, exact: true });
    await dragOver(dockCell("Weatherly"), dockCell("Daybook"), 0.2);
    await expect.poll(() => zoneOf(dockCell("Daybook"))).toBe("zone-before");
    const daybook = (await dockCell("Daybook").boundingBox())!;
    await page.mouse.move(daybook.x + daybook.width * 0.8, daybook.y + 20, { steps: 3 });
    await expect.poll(() => zoneOf(dockCell("Daybook"))).toBe("zone-after");

    // A resized or hidden window ends the drag as Escape does.
    await page.setViewportSize({ width: 1440, height: 1800 });
    await expect.poll(() => page.locator(".dragging, .drag-overlay").count()).toBe(0);
    await page.mouse.up();
    await dragOver(cell("Snapline"), region("Page 2"));
    expect(await page.locator(".drag-overlay").count()).toBe(1);
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange", { bubbles: true })));
    await expect.poll(() => page.locator(".dragging, .drag-overlay").count()).toBe(0);
    await page.mouse.up();
    expect(await footer().textContent()).toBe("No draft changes");
  });

  it("a press that moves 4 pixels selects, as Enter and Space do; a widget does not drag", async () => {
    await openDemo();
    const box = (await cell("Stride").boundingBox())!;
    await page.mouse.move(box.x + 30, box.y + 20);
    await page.mouse.down();
    await page.mouse.move(box.x + 34, box.y + 20);
    expect(await page.locator(".dragging").count()).toBe(0);
    await page.mouse.up();
    expect(await cell("Stride").getAttribute("aria-pressed")).toBe("true");

    // The keyboard selects and never picks up, and screen readers are told so.
    await cell("Ledger").focus();
    await page.keyboard.press("Space");
    expect(await cell("Ledger").getAttribute("aria-pressed")).toBe("true");
    expect(await cell("Stride").getAttribute("aria-pressed")).toBe("false");
    await cell("Tunebox").focus();
    await page.keyboard.press("Control+Enter");
    expect(await page.locator(".canvas [aria-pressed=true]").count()).toBe(2);
    const help = await cell("Tunebox").evaluate((element) => document.getElementById(element.getAttribute("aria-describedby")!)?.textContent);
    expect(help).toMatch(/^Press Enter or Space to select this item/);
    expect(help).not.toMatch(/pick up/i);
    await page.keyboard.press("ArrowRight");
    expect(await page.locator(".dragging").count()).toBe(0);

    const widget = page.getByRole("button", { name: /^Calendar widget\./ });
    await dragOver(widget, region("Page 2"));
    expect(await page.locator(".dragging, .drag-overlay").count()).toBe(0);
    await page.mouse.up();
    expect(await footer().textContent()).toBe("No draft changes");
  });
});

// The window's default size and its smallest.
const SIZES = [
  [1480, 920],
  [1024, 680],
] as const;

// Whether the Dock's row lies wholly in the canvas and the first page wholly in the pages'
// box, with nothing around them scrolled.
const inView = () =>
  page.evaluate(() => {
    const within = (inner: Element, outer: Element) => {
      const [a, b] = [inner.getBoundingClientRect(), outer.getBoundingClientRect()];
      return a.top >= b.top - 0.5 && a.bottom <= b.bottom + 0.5 && a.left >= b.left - 0.5 && a.right <= b.right + 0.5;
    };
    const canvas = document.querySelector(".canvas")!;
    const pages = canvas.querySelector(".pages")!;
    const scrolled = [document.scrollingElement!, canvas, canvas.parentElement!].some((box) => box.scrollTop !== 0);
    return !scrolled && within(canvas.querySelector(".dock-row")!, canvas) && within(pages.querySelector("section.page")!, pages);
  });

describe.each(SIZES)("at %i × %i", (width, height) => {
  it("one whole page and the Dock are in view; a drag held at the pages' edge scrolls only them; a drop on the Dock lands there", async () => {
    await openDemo(height, {}, width);
    expect(await inView()).toBe(true);

    const pages = page.locator(".canvas .pages");
    const box = (await pages.boundingBox())!;
    await dragOver(cell("Snapline"), pages, 0.5, 0.99);
    await expect.poll(() => pages.evaluate((element) => element.scrollTop)).toBeGreaterThan(0);
    const weatherly = region("Dock").getByRole("button", { name: "Weatherly", exact: true });
    const target = (await weatherly.boundingBox())!;
    expect(target.y).toBeGreaterThan(box.y + box.height);
    await page.mouse.move(target.x + target.width * 0.5, target.y + target.height * 0.35, { steps: 4 });
    await expect.poll(() => zoneOf(weatherly)).toBe("zone-combine");
    await page.mouse.up();
    await region("Dock").getByRole("button", { name: "Snapline", exact: true }).waitFor();
    expect(await region("Page 1").getByRole("button", { name: "Weatherly", exact: true }).count()).toBe(1);
    await pages.evaluate((element) => element.scrollTo(0, 0));
    expect(await inView()).toBe(true);
  });

  it("a notice covers nothing that can be clicked", async () => {
    await openDemo(height, {}, width);
    await cell("Snapline").click();
    await cell("Tunebox").click({ modifiers: ["Control"] });
    await drag(cell("Tunebox"), region("Dock").getByRole("button", { name: "Weatherly", exact: true }), 0.5);
    await toast().waitFor();
    const covered = await page.evaluate(() => {
      const toastBox = document.querySelector(".toast")!.getBoundingClientRect();
      // What of an element shows: its box cut by every box around it that clips.
      const shown = (element: Element) => {
        let rect = element.getBoundingClientRect();
        for (let box = element.parentElement; box; box = box.parentElement) {
          if (getComputedStyle(box).overflow === "visible") continue;
          const clip = box.getBoundingClientRect();
          const [left, top] = [Math.max(rect.left, clip.left), Math.max(rect.top, clip.top)];
          rect = new DOMRect(left, top, Math.min(rect.right, clip.right) - left, Math.min(rect.bottom, clip.bottom) - top);
        }
        return rect;
      };
      return [...document.querySelectorAll("button, input, select, [role=button], .cell")]
        .filter((element) => !element.closest(".toast") && getComputedStyle(element).visibility !== "hidden")
        .filter((element) => {
          const rect = shown(element);
          if (rect.width <= 0 || rect.height <= 0) return false;
          return rect.left < toastBox.right && rect.right > toastBox.left && rect.top < toastBox.bottom && rect.bottom > toastBox.top;
        })
        .map((element) => element.getAttribute("aria-label") ?? element.textContent);
    });
    expect(covered).toEqual([]);
  });
});

describe("a desktop program", () => {
  it("selects no text with Ctrl+A outside a field, drags nothing out, and leaves a field its own keys", async () => {
    await openDemo(920);
    await cell("Snapline").click();
    await page.keyboard.press("Control+a");
    expect(await page.evaluate(() => String(window.getSelection()))).toBe("");
    const draggedOut = await page.evaluate(() =>
      [".cell", ".canvas h2", "button"].map((selector) => {
        const event = new DragEvent("dragstart", { bubbles: true, cancelable: true });
        document.querySelector(selector)!.dispatchEvent(event);
        return event.defaultPrevented;
      }),
    );
    expect(draggedOut).toEqual([true, true, true]);

    const search = page.getByRole("searchbox", { name: "Search apps" });
    await search.fill("notes");
    await search.press("Control+a");
    expect(await search.evaluate((field: HTMLInputElement) => [field.selectionStart, field.selectionEnd])).toEqual([0, 5]);
  });
});

describe("a drop", () => {
  it("on the middle of an icon asks for a folder name: Cancel changes nothing, Create makes it, one undo removes it", async () => {
    await openDemo();
    await drag(cell("Snapline"), cell("Tunebox"), 0.5);
    const dialog = page.getByRole("dialog", { name: "New folder" });
    const field = dialog.getByLabel("Folder name");
    expect(await field.inputValue()).toBe("New Folder");
    await page.keyboard.press("Control+z"); // the dialog has the keys
    await dialog.getByRole("button", { name: "Cancel" }).click();
    expect(await footer().textContent()).toBe("No draft changes");

    await drag(cell("Snapline"), cell("Tunebox"), 0.5);
    await field.fill("   ");
    await expect.poll(() => dialog.getByRole("button", { name: "Create folder" }).isDisabled()).toBe(true);
    await field.fill("  Music ");
    await field.press("Enter");
    const folder = cell("Folder Music, 2 items");
    await folder.waitFor();
    expect(await folder.getAttribute("aria-pressed")).toBe("true");
    expect(await footer().textContent()).toMatch(/^\d+ draft changes? · Not applied to iPhone/);
    await page.keyboard.press("Control+z");
    await cell("Tunebox").waitFor();
    expect(await folder.count()).toBe(0);
    expect(await footer().textContent()).toBe("No draft changes");
  });

  it("of a folder on an app says folders don't nest", async () => {
    await openDemo();
    await drag(cell("Folder Utilities, 6 items"), cell("Stride"), 0.5);
    expect(await toast().textContent()).toContain("Folders can't go inside other folders.");
    expect(await page.getByRole("dialog").count()).toBe(0);
  });

  it("of two icons on a full Dock shows no zone and says why", async () => {
    await openDemo();
    await cell("Snapline").click();
    await cell("Tunebox").click({ modifiers: ["Control"] });
    const weatherly = region("Dock").getByRole("button", { name: "Weatherly", exact: true });
    await dragOver(cell("Tunebox"), weatherly, 0.5);
    expect(await page.locator(".drag-overlay .badge").textContent()).toBe("2");
    // dragOver waited for the frames after the last move: a zone would be drawn by now.
    expect(await zoneOf(weatherly)).toBeNull();
    await page.mouse.up();
    expect(await toast().textContent()).toContain(
      "The Dock is full (4 icons). Drag one icon onto a Dock icon to swap, or drag one out first.",
    );
    expect(await footer().textContent()).toBe("No draft changes");
  });

  it("of two icons on the new-page zone makes a last page of them, undone whole by one Ctrl+Z", async () => {
    await openDemo();
    await cell("Snapline").click();
    await cell("Ledger").click({ modifiers: ["Control"] });
    await dragOver(cell("Snapline"), region("New page"));
    await expect.poll(() => region("New page").getAttribute("class")).toContain("outlined");
    await page.mouse.up();
    const fifth = region("Page 5");
    await fifth.waitFor();
    expect(await fifth.getByRole("button", { name: /^(Snapline|Ledger)$/ }).count()).toBe(2);
    await page.keyboard.press("Control+z");
    await expect.poll(() => fifth.count()).toBe(0);
    expect(await footer().textContent()).toBe("No draft changes");
  });

  it("leaves the next click to the page: Undo pressed at once after it undoes it", async () => {
    await openDemo(1800, { beforeLoad: (target) => target.clock.install() });
    const undo = (await page.getByRole("button", { name: "Undo" }).boundingBox())!;
    await dragOver(cell("Ledger"), cell("Snapline"), 0.1);
    // From the release on, the page's time stands still, as it seems to a hand on a busy
    // machine: nothing that waits for a timer comes before the click.
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await page.mouse.up();
    await page.mouse.click(undo.x + undo.width / 2, undo.y + undo.height / 2);
    await expect.poll(() => page.getByRole("button", { name: "Redo" }).isEnabled()).toBe(true);
    expect(await footer().textContent()).toBe("No draft changes");
  });

  it("that an edit refuses shows the reason and changes nothing", async () => {
    await openDemo();
    await drag(cell("Folder Utilities, 6 items"), region("Dock").getByRole("button", { name: "Weatherly", exact: true }), 0.5);
    expect(await toast().textContent()).toContain("Only an icon on a page can be swapped with a Dock icon.");
    expect(await footer().textContent()).toBe("No draft changes");
  });
});

// Each test starts the account service, the phone and vt-host afresh and signs in: on one
// busy CPU that alone can take most of the file's usual minute.
describe("with the simulated phone", { timeout: 180_000 }, () => {
  const app = (bundleIdentifier: string, displayName: string) => ({ bundleIdentifier, displayIdentifier: bundleIdentifier, displayName });
  const ICON_STATE = [
    [app("com.example.mail", "Mail")],
    [app("com.example.notes", "Notes"), app("com.example.calc", "Calc"), app("com.example.maps", "Maps")],
  ];
  const DEVICES = [{ udid: "00008110000A1B2C3D4E5F60", device_id: 3, connection: "USB" }];
  const labels = () => region("Page 1").locator(".cell").evaluateAll((cells) => cells.map((c) => c.getAttribute("aria-label")));
  const chip = () => page.locator(".device-chip");

  // Signs in on a page over a host with the simulated phone, which has been read once the
  // test runs.
  async function withPhone(test: (phone: PhoneSim, phoneHost: PageHost) => Promise<void>) {
    const account = await AccountStandin.start();
    await account.addUser("phone@example.com", "correct-horse");
    const phone = await PhoneSim.start({ devices: DEVICES, icon_state: ICON_STATE });
    const phoneHost = await PageHost.start({ env: mergeEnv(account.env(), phone.env()) });
    try {
      page = await phoneHost.openPage(browser);
      await page.setViewportSize({ width: 1480, height: 1200 });
      await page.getByLabel("Email").fill("phone@example.com");
      await page.getByLabel("Password", { exact: true }).fill("correct-horse");
      await page.getByRole("button", { name: "Sign in" }).click();
      await expect.poll(labels).toEqual(["Notes", "Calc", "Maps"]);
      await test(phone, phoneHost);
    } finally {
      await page.close();
      await phoneHost.close();
      await phone.stop();
      await account.stop();
    }
  }

  async function moveMapsFirst() {
    await drag(cell("Maps"), cell("Notes"), 0.1);
    await expect.poll(labels).toEqual(["Maps", "Notes", "Calc"]);
    expect(await footer().textContent()).toMatch(/^1 draft change · /);
  }

  it("draws the read, and refreshes only once the draft's changes are discarded", async () => {
    await withPhone(async (_phone, phoneHost) => {
      expect(await region("Dock").locator(".cell").getAttribute("aria-label")).toBe("Mail");

      await moveMapsFirst();
      await page.getByRole("button", { name: "Refresh" }).click();
      expect(await toast().textContent()).toContain("Discard or apply your draft before refreshing.");
      expect(phoneHost.calls("device_read_layout")).toHaveLength(1);

      await page.getByRole("button", { name: "Discard" }).click();
      await expect.poll(labels).toEqual(["Notes", "Calc", "Maps"]);
      await drag(cell("Calc"), cell("Notes"), 0.1);
      await expect.poll(labels).toEqual(["Calc", "Notes", "Maps"]);
      await page.getByRole("button", { name: "Undo" }).click();
      await expect.poll(labels).toEqual(["Notes", "Calc", "Maps"]);
      await page.getByRole("button", { name: "Refresh" }).click();
      await phoneHost.answered("device_read_layout", 2);
      await expect.poll(() => footer().textContent()).toBe("No draft changes");
      // The read lands after its answer: the history it starts has nothing to redo.
      await expect.poll(() => page.getByRole("button", { name: "Redo" }).isDisabled()).toBe(true);
    });
  });

  it("keeps a draft edited while the phone was away when the phone comes back and is read; Discard shows that read", async () => {
    await withPhone(async (phone, phoneHost) => {
      await phone.send({ devices: [] });
      await page.getByRole("button", { name: "Refresh" }).click();
      await expect.poll(() => chip().textContent()).toBe("No iPhone connected");
      await moveMapsFirst();

      await phone.send({ devices: DEVICES });
      await phoneHost.answered("device_read_layout", 2);
      await expect.poll(() => toast().textContent()).toContain(
        "Your iPhone was read again. Your draft changes are kept: discard or apply them to see the new read.",
      );
      expect(await labels()).toEqual(["Maps", "Notes", "Calc"]);
      expect(await footer().textContent()).toMatch(/^1 draft change · /);
      expect(await page.getByRole("button", { name: "Undo" }).isEnabled()).toBe(true);

      await page.getByRole("button", { name: "Discard" }).click();
      await expect.poll(labels).toEqual(["Notes", "Calc", "Maps"]);
      expect(await page.getByRole("button", { name: "Undo" }).isDisabled()).toBe(true);
      expect(phoneHost.calls("device_read_layout")).toHaveLength(2);
    });
  });

  // usbmuxd goes with the last phone unplugged, its socket with it, and comes back with the
  // next one plugged in.
  it("sees the phone's service gone at the first check after it went, and keeps the draft; the service back, the phone is connected again without a read", async () => {
    await withPhone(async (phone, phoneHost) => {
      const connected = "Simulated iPhone · iOS 18.1 · USB";
      await expect.poll(() => chip().textContent()).toBe(connected);
      await moveMapsFirst();

      await phone.stopService();
      await phoneHost.answered("device_discover", phoneHost.calls("device_discover").length + 1);
      await expect.poll(() => chip().textContent()).toBe("Simulated iPhone disconnected");
      expect(await labels()).toEqual(["Maps", "Notes", "Calc"]);
      expect(await footer().textContent()).toMatch(/^1 draft change · /);

      await phone.startService();
      await phoneHost.answered("device_discover", phoneHost.calls("device_discover").length + 1);
      await expect.poll(() => chip().textContent()).toBe(connected);
      expect(phoneHost.calls("device_read_layout")).toHaveLength(1);
      expect(await labels()).toEqual(["Maps", "Notes", "Calc"]);
      expect(await footer().textContent()).toMatch(/^1 draft change · /);
    });
  });

  it("keeps the draft, and reads nothing, when the sign-out fails", async () => {
    await withPhone(async (_phone, phoneHost) => {
      await moveMapsFirst();
      await page.route("**/__vt/invoke", async (route) => {
        const call = JSON.parse(route.request().postData() ?? "{}") as { name?: string };
        if (call.name !== "auth_sign_out") return route.continue();
        const error = { code: "HOST", message: "The sign-out did not answer." };
        return route.fulfill({ contentType: "application/json", body: JSON.stringify({ ok: false, error }) });
      });
      const signOut = page.getByRole("button", { name: "Sign out" });
      await signOut.click();
      await expect.poll(() => signOut.isEnabled()).toBe(true);
      // Two presence checks later a pass begun by the sign-out would have read the phone.
      const checks = phoneHost.calls("device_discover").length;
      await phoneHost.answered("device_discover", checks + 2);
      expect(phoneHost.calls("device_read_layout")).toHaveLength(1);
      expect(await labels()).toEqual(["Maps", "Notes", "Calc"]);
      expect(await footer().textContent()).toMatch(/^1 draft change · /);
      expect(await toast().count()).toBe(0);
    });
  });
});
