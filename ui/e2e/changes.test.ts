// Changes reaching the simulated phone through the review and deletion dialogs, in a real
// browser over vt-host and the account stand-in: a move applied and verified, a phone that
// keeps its layout, a restore of an earlier snapshot, a review refused with its reason,
// apps deleted or kept, and a deletion that waits for the draft to be applied first. One
// signed-in host serves every test; each test sets the phone up through its control
// channel and reloads the page for a fresh read.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { AccountStandin } from "./support/account_standin";
import { PageHost, launchBrowser } from "./support/page_host";
import { PhoneSim } from "./support/phone_sim";
import { mergeEnv } from "./support/programs";

const EMAIL = "changes@example.com";
const PASSWORD = "correct-horse";
const UDID = "00008110000A1B2C3D4E5F60";
const DATE = { $date: "2024-05-01T10:00:00Z" };

const icon = (bundleIdentifier: string, displayName: string) => ({ bundleIdentifier, displayName, iconModDate: DATE });
const record = (id: string, name: string, kind = "User") => ({
  CFBundleIdentifier: id,
  CFBundleDisplayName: name,
  ApplicationType: kind,
});

const SAFARI = ["com.apple.mobilesafari", "Safari"] as const;
const NOTES = ["com.example.notes", "Notes"] as const;
const CALC = ["com.example.calc", "Calc"] as const;
const MAPS = ["com.example.maps", "Maps"] as const;
const FRESH = ["com.example.fresh", "Fresh"] as const;
type App = readonly [string, string];

// The phone as every test finds it: Safari in the Dock, three apps on the one page.
function phoneState(page: readonly App[] = [NOTES, CALC, MAPS]) {
  return {
    icon_state: [[icon(...SAFARI)], page.map((app) => icon(...app))],
    apps: [record(...SAFARI, "System"), ...page.map((app) => record(...app))],
    set_icon_state: {},
    uninstall: {},
  };
}

let browser: Browser;
let account: AccountStandin;
let phone: PhoneSim;
let host: PageHost;
let page: Page;
let limitsFolder: string;

beforeAll(async () => {
  browser = await launchBrowser();
  account = await AccountStandin.start();
  await account.addUser(EMAIL, PASSWORD);
  await account.settings({ compat_rows: [{ product_type: "iPhone15,2", build_version: "22B83", write_enabled: true }] });
  phone = await PhoneSim.start({ devices: [{ udid: UDID, device_id: 3, connection: "USB" }], ...phoneState() });
  // The phone applies a layout at once; no need to wait before reading it back.
  limitsFolder = mkdtempSync(join(tmpdir(), "vt-limits-"));
  const limits = join(limitsFolder, "limits.json");
  writeFileSync(limits, JSON.stringify({ read_back_pause: 0 }));
  host = await PageHost.start({ env: mergeEnv(account.env(), phone.env()), args: ["--time-limits", limits] });
  page = await host.openPage(browser);
  await page.setViewportSize({ width: 1480, height: 1000 });
  await page.getByLabel("Email").fill(EMAIL);
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByRole("button", { name: "Sign in" }).click();
  await host.answered("device_read_layout");
});
afterAll(async () => {
  await page?.close();
  await host?.close();
  await phone?.stop();
  await account?.stop();
  await browser?.close();
  rmSync(limitsFolder, { recursive: true, force: true });
});

// Reads a phone set up afresh: the page starts again, still signed in.
async function freshRead(state = phoneState()) {
  await phone.send({ set: state });
  await reread(() => page.reload());
}

// Runs `action` and waits until the page has drawn the read it leads to.
async function reread(action: () => Promise<unknown>) {
  const reads = host.calls("device_read_layout").length;
  await action();
  await host.answered("device_read_layout", reads + 1);
  await region("Page 1").waitFor();
}

const region = (name: string) => page.getByRole("region", { name, exact: true });
const cell = (name: string) => page.locator(".canvas").getByRole("button", { name, exact: true });
const footer = () => page.locator("footer");
const toast = () => page.locator(".toast");
const library = () => page.getByRole("complementary", { name: "Library" });
const review = () => page.getByRole("dialog");
const deletion = () => page.getByRole("alertdialog");
const labels = () => region("Page 1").locator(".cell").evaluateAll((cells) => cells.map((c) => c.getAttribute("aria-label")));
const lastRead = () => host.calls("device_read_layout").at(-1)!;
const snapshotOf = (call: { answer?: { value?: unknown } }) =>
  (call.answer?.value as { snapshot: { snapshotDir: string } }).snapshot.snapshotDir;

// Drops `from` on the left edge of `to`, so that it goes before it.
async function dropBefore(from: Locator, to: Locator) {
  const start = (await from.boundingBox())!;
  const end = (await to.boundingBox())!;
  const [x0, y0] = [start.x + start.width / 2, start.y + 25];
  const [x1, y1] = [end.x + end.width * 0.1, end.y + end.height * 0.35];
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  for (let n = 1; n <= 8; ++n) await page.mouse.move(x0 + ((x1 - x0) * n) / 8, y0 + ((y1 - y0) * n) / 8);
  await page.evaluate(() => new Promise<void>((done) => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
  await page.mouse.up();
}

// Maps moved to the front of the page, as a draft change.
async function moveMapsFirst() {
  await dropBefore(cell("Maps"), cell("Notes"));
  await expect.poll(labels).toEqual(["Maps", "Notes", "Calc"]);
  expect(await footer().textContent()).toMatch(/^1 draft change · Not applied to iPhone/);
}

async function applyInReview(outcome: string) {
  const apply = review().getByRole("button", { name: "Apply to iPhone" });
  await expect.poll(() => apply.isEnabled()).toBe(true);
  await apply.click();
  await review().getByText(outcome).waitFor();
}

async function check(...names: string[]) {
  for (const name of names) await library().getByRole("checkbox", { name: `Delete ${name}` }).check();
}

async function deleteChecked(count: number) {
  const dialog = deletion();
  await dialog.getByRole("checkbox").check();
  await dialog.getByRole("button", { name: `Delete ${count} apps`, exact: true }).click();
  await dialog.getByRole("list", { name: "Results" }).waitFor();
}

const resultRows = () =>
  deletion()
    .getByRole("list", { name: "Results" })
    .getByRole("listitem")
    .evaluateAll((rows) => rows.map((row) => row.textContent));

beforeEach(async () => {
  await freshRead();
  await expect.poll(labels).toEqual(["Notes", "Calc", "Maps"]);
});

describe("review and apply", () => {
  it("a move is applied and verified; Enter on the result's Close reads the phone again, which now has it", async () => {
    await moveMapsFirst();
    await page.getByRole("button", { name: "Review changes" }).click();
    expect(await review().getByRole("list", { name: "Changes" }).textContent()).not.toBe("");
    expect(await review().getByRole("list", { name: "Kinds of change" }).textContent()).toContain("Tested on your iPhone");
    await applyInReview("Done. Your iPhone now matches this layout — checked by reading it back.");
    expect(phone.requests().filter((request) => request.request === "setIconState")).toHaveLength(1);

    // The result's stage has the focus on its Close button.
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Close");
    await reread(() => page.keyboard.press("Enter"));
    await expect.poll(() => footer().textContent()).toBe("No draft changes");
    expect(await labels()).toEqual(["Maps", "Notes", "Calc"]);
    expect(await review().count()).toBe(0);
  });

  it("a phone that ignores the new layout: the outcome differs from the plan, and the read shows the old one", async () => {
    await phone.send({ set: { set_icon_state: { mode: "ignore" } } });
    await moveMapsFirst();
    await page.getByRole("button", { name: "Review changes" }).click();
    await applyInReview("The iPhone layout differs from the plan. Review the observed result.");
    expect(await review().getByRole("list", { name: "Differences from the plan" }).textContent()).toContain(
      "Page 1 position 1: expected Maps, found Notes",
    );

    await reread(() => page.keyboard.press("Escape"));
    await expect.poll(() => footer().textContent()).toBe("No draft changes");
    expect(await labels()).toEqual(["Notes", "Calc", "Maps"]);
  });

  it("restoring an earlier snapshot names what it leaves out and what it keeps, and needs the box ticked", async () => {
    const earlier = snapshotOf(lastRead());
    const listed = host.calls("device_snapshots").length;
    // Since that read, Maps moved to the front, Calc went away and Fresh came.
    await freshRead(phoneState([MAPS, NOTES, FRESH]));
    await host.answered("device_snapshots", listed + 1);
    await library().getByRole("tab", { name: "Snapshots" }).click();
    const snapshots = library().getByRole("list", { name: "Snapshots" }).getByRole("listitem");
    await snapshots.nth(1).getByRole("button", { name: "Restore this layout…" }).click();

    expect(await review().locator("h2").textContent()).toMatch(/^Restore layout from (?!snapshot)/);
    await review().getByRole("list", { name: "Left out" }).waitFor();
    expect(host.calls("device_prepare_restore").at(-1)!.args).toEqual({ udid: UDID, snapshotDir: earlier });
    expect(await review().getByText(/^1 item from this snapshot is no longer on your iPhone/).count()).toBe(1);
    expect(await review().getByRole("list", { name: "Left out" }).textContent()).toBe("Calc");
    expect(await review().getByRole("list", { name: "Added at the end" }).textContent()).toBe("Fresh");
    const apply = review().getByRole("button", { name: "Apply to iPhone" });
    expect(await apply.isDisabled()).toBe(true);
    await review().getByRole("checkbox").check();
    await applyInReview("Done. Your iPhone now matches this layout — checked by reading it back.");
    await reread(() => review().getByRole("button", { name: "Close" }).click());
    await expect.poll(labels).toEqual(["Notes", "Maps", "Fresh"]);
  });
});

describe("a review the backend refuses for its own reason", () => {
  it("an app leaving the Home Screen that the phone does not list as installed: the review says so", async () => {
    // Calc stands on the page, but the phone's app list no longer has it.
    const state = phoneState();
    await freshRead({ ...state, apps: state.apps.filter((app) => app.CFBundleIdentifier !== CALC[0]) });
    await cell("Calc").click();
    await page
      .getByRole("complementary", { name: "Inspector" })
      .getByRole("button", { name: "Remove app from Home Screen" })
      .click();
    await expect.poll(labels).toEqual(["Notes", "Maps"]);

    const prepared = host.calls("device_prepare_apply").length;
    const writes = phone.requests().filter((request) => request.request === "setIconState").length;
    await page.getByRole("button", { name: "Review changes" }).click();
    await host.answered("device_prepare_apply", prepared + 1);
    const alert = review().getByRole("alert");
    await alert.waitFor();
    expect(await alert.textContent()).toBe("An app leaving the Home Screen is not installed; nothing was written");
    expect(await review().getByRole("button", { name: "Apply to iPhone" }).isDisabled()).toBe(true);
    expect(phone.requests().filter((request) => request.request === "setIconState")).toHaveLength(writes);
  });
});

describe("deleting apps", () => {
  it("two apps are deleted and verified; Close reads the phone again without them", async () => {
    await check("Calc", "Notes");
    await page.locator("footer").getByRole("button", { name: "Delete 2 apps…" }).click();
    await deletion().getByRole("heading", { name: "Delete 2 apps from your iPhone?" }).waitFor();
    await deleteChecked(2);
    expect(await deletion().getByRole("status").textContent()).toBe("Done — confirmed by reading your iPhone's app list.");
    expect(await resultRows()).toEqual(["Calc Deleted", "Notes Deleted"]);

    await reread(() => deletion().getByRole("button", { name: "Close" }).click());
    await expect.poll(labels).toEqual(["Maps"]);
    expect(await footer().textContent()).toBe("No draft changes");
  });

  it("an app the phone keeps: a partial outcome, Still installed, and the app still there after the read", async () => {
    await phone.send({ set: { uninstall: { [CALC[0]]: "complete_kept" } } });
    await check("Calc", "Maps");
    await page.locator("footer").getByRole("button", { name: "Delete 2 apps…" }).click();
    await deleteChecked(2);
    expect(await deletion().getByRole("alert").textContent()).toBe("Some apps weren't deleted. Nothing was retried automatically.");
    expect(await resultRows()).toEqual(["Calc Still installed", "Maps Deleted"]);
    await reread(() => deletion().getByRole("button", { name: "Close" }).click());
    await expect.poll(labels).toEqual(["Notes", "Calc"]);
  });

  it("with draft changes, apply first: after the verified apply the deletion opens on the new read", async () => {
    const prepared = host.calls("device_prepare_uninstall").length;
    await moveMapsFirst();
    await check("Notes");
    await library().getByRole("button", { name: "Delete 1 app…" }).click();
    const saveFirst = page.getByRole("alertdialog", { name: "First, save your layout changes?" });
    await saveFirst.getByRole("button", { name: /^Apply changes, then delete/ }).click();
    await applyInReview("Done. Your iPhone now matches this layout — checked by reading it back.");

    await reread(() => review().getByRole("button", { name: "Close" }).click());
    await deletion().getByRole("heading", { name: "Delete 1 app from your iPhone?" }).waitFor();
    await expect.poll(() => host.calls("device_prepare_uninstall").length).toBe(prepared + 1);
    expect(host.calls("device_prepare_uninstall").at(-1)!.args).toEqual({
      udid: UDID,
      snapshotDir: snapshotOf(lastRead()),
      bundleIds: [NOTES[0]],
    });
    expect(await labels()).toEqual(["Maps", "Notes", "Calc"]);
    expect(await toast().count()).toBe(0);

    await deletion().getByRole("button", { name: "Cancel" }).click();
    expect(await footer().textContent()).toMatch(/^1 app checked for deletion/);
  });
});
