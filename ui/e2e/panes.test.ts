// The panes beside the canvas in a real browser with real pointer events: the folder view's
// drops, the splitters and the widths kept after a reload, the Apps list and the canvas
// revealing each other, and in real mode the installed apps, their icons and the snapshots
// of the simulated phone.
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";

import { AccountStandin } from "./support/account_standin";
import { PageHost, launchBrowser } from "./support/page_host";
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
  await host.close();
  await browser.close();
});

async function openDemo(target: Page, height = 1800) {
  await target.setViewportSize({ width: 1480, height });
  await target.getByRole("button", { name: "Explore the demo" }).click();
  await target.getByRole("region", { name: "Page 1" }).waitFor();
}

const library = () => page.getByRole("complementary", { name: "Library" });
const inspector = () => page.getByRole("complementary", { name: "Inspector" });
const canvas = () => page.locator(".canvas");
const canvasCell = (name: string) => canvas().getByRole("button", { name, exact: true });
const folderPage = (name: string) => inspector().getByRole("region", { name, exact: true });
const namesIn = (target: Locator) => target.locator(".cell .name").allTextContents();

function settled() {
  return page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
}

// Presses on `from`'s tile and moves in steps to the fractions (fx, fy) of `to`'s box.
async function drag(from: Locator, to: Locator, fx = 0.5, fy = 0.35) {
  const start = (await from.boundingBox())!;
  const [x0, y0] = [start.x + start.width / 2, start.y + 25];
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  const end = (await to.boundingBox())!;
  const [x1, y1] = [end.x + end.width * fx, end.y + end.height * fy];
  const steps = 8;
  for (let n = 1; n <= steps; ++n) await page.mouse.move(x0 + ((x1 - x0) * n) / steps, y0 + ((y1 - y0) * n) / steps);
  await settled();
  await page.mouse.up();
}

async function inspectFolder(name: string) {
  await canvas().getByRole("button", { name: new RegExp(`^Folder ${name},`) }).dblclick();
  await inspector().getByRole("textbox", { name: "Folder name" }).waitFor();
}

describe("demo", () => {
  afterEach(async () => {
    await page.close();
  });

  it("folder view: reorder before and after, another folder page and a new one", async () => {
    page = await host.openPage(browser);
    await openDemo(page);
    await inspectFolder("Travel");
    const first = folderPage("Travel page 1");
    expect((await namesIn(first)).slice(0, 3)).toEqual(["Quick Scan", "Mail Hub", "An Extremely Long Application Name"]);

    await drag(first.getByRole("button", { name: "Cloud Drive", exact: true }), first.getByRole("button", { name: "Quick Scan", exact: true }), 0.1);
    await expect.poll(() => namesIn(first).then((names) => names.slice(0, 2))).toEqual(["Cloud Drive", "Quick Scan"]);
    await drag(first.getByRole("button", { name: "Cloud Drive", exact: true }), first.getByRole("button", { name: "Mail Hub", exact: true }), 0.9);
    await expect.poll(() => namesIn(first).then((names) => names.slice(0, 3))).toEqual(["Quick Scan", "Mail Hub", "Cloud Drive"]);

    await drag(first.getByRole("button", { name: "Langua", exact: true }), folderPage("Travel page 2"), 0.95, 0.5);
    await expect.poll(() => namesIn(folderPage("Travel page 2"))).toEqual(["Metronome", "Flashcards", "Langua"]);
    await drag(first.getByRole("button", { name: "Bird Song", exact: true }), folderPage("Travel new page"));
    await expect.poll(() => namesIn(folderPage("Travel page 3"))).toEqual(["Bird Song"]);
  });

  it("folder view: an icon dragged out onto a page, and one dropped on the folder area joins it", async () => {
    page = await host.openPage(browser);
    await openDemo(page);
    await inspectFolder("Utilities");
    const utilities = folderPage("Utilities page 1");
    await drag(utilities.getByRole("button", { name: "Podwave", exact: true }), page.getByRole("region", { name: "Page 2", exact: true }), 0.5, 0.92);
    await expect.poll(() => namesIn(utilities)).not.toContain("Podwave");
    expect(await namesIn(page.getByRole("region", { name: "Page 2", exact: true }))).toContain("Podwave");

    // The icon dropped on the page is inspected now; the folder is opened again.
    await inspectFolder("Utilities");
    await drag(canvasCell("Snapline"), inspector().locator(".folder-area > p"));
    await expect.poll(() => namesIn(utilities)).toContain("Snapline");
    await expect.poll(() => canvasCell("Snapline").count()).toBe(0);
  });

  it("the inspector names the one thing its actions act on: what a drop placed, and what an undo brought back", async () => {
    page = await host.openPage(browser);
    await openDemo(page);
    await inspectFolder("Travel");
    const pageRegion = (name: string) => page.getByRole("region", { name, exact: true });
    const headings = () => inspector().locator("h3, h4").evaluateAll((found) => found.map((h) => h.textContent));
    const actionsFor = async (name: string) => {
      expect((await headings()).filter((text) => text !== "Move to")).toEqual([name]);
      await inspector().getByRole("combobox", { name: "Move to page" }).waitFor();
      await inspector().getByRole("button", { name: "Remove app from Home Screen" }).waitFor();
    };
    await drag(canvasCell("Snapline"), pageRegion("Page 2"), 0.97, 0.97);
    await pageRegion("Page 2").getByRole("button", { name: "Snapline", exact: true }).waitFor();
    await actionsFor("Snapline");
    await inspector().getByRole("combobox", { name: "Move to page" }).selectOption("2");
    await pageRegion("Page 3").getByRole("button", { name: "Snapline", exact: true }).waitFor();
    expect(await pageRegion("Page 1").getByRole("button", { name: /^Folder Travel,/ }).count()).toBe(1);

    await pageRegion("Page 3").getByRole("button", { name: "Snapline", exact: true }).click();
    await page.keyboard.press("Delete");
    await expect.poll(() => canvasCell("Snapline").count()).toBe(0);
    await page.keyboard.press("Control+z");
    await pageRegion("Page 3").getByRole("button", { name: "Snapline", exact: true }).waitFor();
    await actionsFor("Snapline");
    expect(await canvasCell("Snapline").getAttribute("aria-pressed")).toBe("true");
  });

  it("the deletion check box stands beside its text, and checking apps moves no row of the list", async () => {
    page = await host.openPage(browser);
    await openDemo(page);
    const rowsAt = () => library().locator(".lib-row input").evaluateAll((boxes) => boxes.map((b) => b.getBoundingClientRect().top));
    const before = await rowsAt();
    for (const name of ["Bike Map", "Bird Song"]) {
      await library().getByRole("checkbox", { name: `Delete ${name}` }).check();
      expect(await rowsAt()).toEqual(before);
    }
    await library().getByRole("button", { name: "Clear", exact: true }).click();
    expect(await rowsAt()).toEqual(before);

    await canvasCell("Stride").click();
    const check = inspector().getByRole("checkbox", { name: "Select this app for deletion" });
    const [box, label] = [(await check.boundingBox())!, (await check.locator("xpath=..").boundingBox())!];
    expect(Math.abs(box.y + box.height / 2 - (label.y + label.height / 2))).toBeLessThan(3);
  });

  it("a splitter drag widens the pane, and the widths are kept after a reload", async () => {
    page = await host.openPage(browser);
    await openDemo(page);
    const splitter = page.getByRole("separator", { name: "Resize apps list" });
    expect(await splitter.getAttribute("aria-valuenow")).toBe("250");
    const box = (await splitter.boundingBox())!;
    await page.mouse.move(box.x + 3, box.y + 100);
    await page.mouse.down();
    await page.mouse.move(box.x + 63, box.y + 100, { steps: 4 });
    await page.mouse.move(box.x + 103, box.y + 100, { steps: 4 });
    await page.mouse.up();
    await expect.poll(() => splitter.getAttribute("aria-valuenow")).toBe("350");
    expect((await library().boundingBox())!.width).toBeCloseTo(350, 0);

    const right = page.getByRole("separator", { name: "Resize details panel" });
    await right.focus();
    await page.keyboard.press("Shift+ArrowLeft");
    await expect.poll(() => right.getAttribute("aria-valuenow")).toBe("330");

    await page.reload();
    await openDemo(page);
    expect(await splitter.getAttribute("aria-valuenow")).toBe("350");
    expect(await right.getAttribute("aria-valuenow")).toBe("330");
    await page.evaluate(() => localStorage.removeItem("qel.panelWidths"));
  });

  it("an Apps row brings its canvas cell to the middle and pulses it; a canvas click brings the row into view", async () => {
    page = await host.openPage(browser);
    await openDemo(page, 700);
    const scroller = page.locator(".canvas .pages");
    const target = canvasCell("Hotel Stay");
    const outOfView = async () => {
      const [cell, view] = [(await target.boundingBox())!, (await scroller.boundingBox())!];
      return cell.y > view.y + view.height;
    };
    expect(await outOfView()).toBe(true);
    // The list draws only the rows near its view: the search finds the row.
    const search = library().getByRole("searchbox", { name: "Search apps" });
    await search.fill("hotel");
    await library().getByRole("button", { name: /^Hotel Stay/ }).click();
    await expect.poll(() => target.getAttribute("class")).toContain("highlight");
    await expect
      .poll(async () => {
        const [cell, view] = [(await target.boundingBox())!, (await scroller.boundingBox())!];
        return Math.abs(cell.y + cell.height / 2 - (view.y + view.height / 2));
      })
      .toBeLessThan(40);
    expect(await target.getAttribute("aria-pressed")).toBe("true");

    // Rows are drawn only near the list's view, and scrolling may take one away at any time:
    // each check reads the list in one go.
    const list = library().locator(".lib-scroll");
    const rowInView = (name: string) =>
      list.evaluate((element, wanted) => {
        const row = [...element.querySelectorAll(".lib-row")].find((r) => r.querySelector(".lib-name")?.textContent === wanted);
        if (!row) return false;
        const [box, view] = [row.getBoundingClientRect(), element.getBoundingClientRect()];
        return box.top >= view.top - 1 && box.bottom <= view.bottom + 1;
      }, name);
    // With the search cleared the selected row stays in view.
    await search.fill("");
    await expect.poll(() => rowInView("Hotel Stay")).toBe(true);
    await list.evaluate((element) => element.scrollTo(0, element.scrollHeight));
    expect(await rowInView("Bookshelf")).toBe(false);
    await canvasCell("Bookshelf").click();
    await expect.poll(() => rowInView("Bookshelf")).toBe(true);
    expect(await library().locator(".lib-row.selected").textContent()).toContain("Bookshelf");
  });
});

describe("real mode", () => {
  const EMAIL = "panes@example.com";
  const PASSWORD = "correct-horse";
  const UDID = "00008110000A1B2C3D4E5F60";
  const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
  const app = (bundleIdentifier: string, displayName: string) => ({
    bundleIdentifier,
    displayName,
    iconModDate: { $date: "2024-05-01T10:00:00Z" },
  });
  const record = (id: string, name: string, kind = "User") => ({
    CFBundleIdentifier: id,
    CFBundleDisplayName: name,
    ApplicationType: kind,
  });

  it("lists the installed apps with the phone's icons, and the read snapshot with its restore button", async () => {
    const account = await AccountStandin.start();
    await account.addUser(EMAIL, PASSWORD);
    const phone = await PhoneSim.start({
      devices: [{ udid: UDID, device_id: 3, connection: "USB" }],
      icon_state: [[app("com.apple.mobilesafari", "Safari")], [app("com.example.notes", "Notes")]],
      apps: [
        record("com.apple.mobilesafari", "Safari", "System"),
        record("com.apple.tips", "Tips", "System"),
        record("com.example.notes", "Notes"),
        record("com.example.maps", "Maps"),
      ],
      icons: { "com.example.notes": PNG },
    });
    const realHost = await PageHost.start({ env: mergeEnv(account.env(), phone.env()) });
    page = await realHost.openPage(browser);
    try {
      await page.setViewportSize({ width: 1480, height: 900 });
      await page.getByLabel("Email").fill(EMAIL);
      await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
      await page.getByRole("button", { name: "Sign in" }).click();
      await page.getByRole("region", { name: "Page 1" }).waitFor();

      const rows = library().locator(".lib-row");
      await expect.poll(() => rows.locator(".lib-name").allTextContents()).toEqual(["Maps", "Notes", "Safari"]);
      await expect.poll(() => library().locator(".lib-row", { hasText: "Notes" }).locator("img").getAttribute("src")).toBe(`data:image/png;base64,${PNG}`);
      expect(await library().locator(".lib-row", { hasText: "Safari" }).textContent()).toContain("Apple · Dock");
      expect(await library().locator(".lib-row", { hasText: "Maps" }).textContent()).toContain("App Library");
      await expect(library().getByRole("checkbox", { name: "Delete Safari" }).count()).resolves.toBe(0);

      await library().getByRole("tab", { name: "Snapshots" }).click();
      const snapshot = library().locator(".lib-row.snapshot").first();
      await expect.poll(() => snapshot.textContent()).toMatch(/^(Read from iPhone|Original layout \(first read\)).* · iOS /);
      await expect(snapshot.getByRole("button", { name: "Restore this layout…" }).count()).resolves.toBe(1);
    } finally {
      await page.close();
      await realHost.close();
      await phone.stop();
      await account.stop();
    }
  });
});
