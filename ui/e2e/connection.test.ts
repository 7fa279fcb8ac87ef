// The connection loop and its screens in a real browser, on the page's stopped clock: vt-host
// signed in at the account stand-in, reading the simulated phone over its usbmux socket, and
// with --windows-host the Windows logic over stand-in programs.
import { writeFileSync } from "node:fs";

import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";

import { AccountStandin } from "./support/account_standin";
import { PageHost, launchBrowser, stopClock } from "./support/page_host";
import { PhoneSim } from "./support/phone_sim";
import { mergeEnv } from "./support/programs";
import { WindowsPc } from "./support/windows_pc";

const EMAIL = "phone@example.com";
const PASSWORD = "correct-horse";
const UDID = "00008110000A1B2C3D4E5F60";
const PHONE = { devices: [{ udid: UDID, device_id: 3, connection: "USB" }] };
const CONNECTED = "Simulated iPhone · iOS 18.1 · USB";

let browser: Browser;
let account: AccountStandin;
const cleanups: (() => Promise<void> | void)[] = [];

beforeAll(async () => {
  browser = await launchBrowser();
  account = await AccountStandin.start();
  await account.addUser(EMAIL, PASSWORD);
});
afterAll(async () => {
  await account.stop();
  await browser.close();
});
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
  await account.settings({ compat_rows: [] });
});

interface Session {
  page: Page;
  host: PageHost;
  phone?: PhoneSim;
}

async function signIn(page: Page) {
  await page.getByLabel("Email").fill(EMAIL);
  await page.getByLabel("Password", { exact: true }).fill(PASSWORD);
  await page.getByRole("button", { name: "Sign in" }).click();
}

// A signed-in page on a stopped page clock, with a phone when a scenario is given: the loop's
// timers fire only as a test runs the clock on.
async function start(scenario: Record<string, unknown> | null, options: { args?: string[] } = {}): Promise<Session> {
  const phone = scenario ? await PhoneSim.start(scenario) : undefined;
  if (phone) cleanups.push(() => phone.stop());
  const host = await PageHost.start({ env: mergeEnv(account.env(), phone?.env() ?? {}), ...options });
  cleanups.push(() => host.close());
  const page = await host.openPage(browser);
  cleanups.push(() => page.close());
  await stopClock(page);
  await page.getByRole("heading", { name: "Sign in" }).waitFor();
  await signIn(page);
  return phone ? { page, host, phone } : { page, host };
}

const chip = (page: Page) => page.locator(".device-chip");
const card = (page: Page) => page.locator(".state-card");
const count = (host: PageHost, name: string) => host.calls(name).length;

describe("with the simulated phone", () => {
  it("untrusted: asks for trust and waits for Try again; then reads the phone", async () => {
    const { page, host, phone } = await start({ ...PHONE, paired: false });
    await page.getByRole("heading", { name: "Trust this computer" }).waitFor();
    await page.clock.runFor(20_000);
    expect(count(host, "device_probe")).toBe(1);
    await phone!.send({ paired: true });
    await page.getByRole("button", { name: "Try again" }).click();
    await expect.poll(() => chip(page).textContent()).toBe(CONNECTED);
    expect(count(host, "device_read_layout")).toBe(1);
  });

  it("unplugged when ready: the chip and the alert at the next check; plugged back, no second read", async () => {
    const { page, host, phone } = await start(PHONE);
    await expect.poll(() => chip(page).textContent()).toBe(CONNECTED);
    const alert = page.getByRole("alert");
    await phone!.send({ devices: [] });
    await page.clock.runFor(4_000);
    await expect.poll(() => chip(page).textContent()).toBe("Simulated iPhone disconnected");
    expect(await alert.textContent()).toContain("Your iPhone disconnected. Plug it back in and unlock it;");
    await phone!.send(PHONE);
    await page.clock.runFor(4_000);
    await expect.poll(() => chip(page).textContent()).toBe(CONNECTED);
    expect(await alert.count()).toBe(0);
    expect(count(host, "device_read_layout")).toBe(1);
  });

  it("a read dropped mid-frame once: no phone, then the quiet pass reads it", async () => {
    const { page, host } = await start({
      ...PHONE,
      faults: [{ match: "springboard:getIconState", action: "drop_mid_frame", times: 1 }],
    });
    await page.getByRole("heading", { name: "Connect your iPhone" }).waitFor();
    await page.clock.runFor(3_000);
    await expect.poll(() => chip(page).textContent()).toBe(CONNECTED);
    expect(count(host, "device_read_layout")).toBe(2);
    expect(await card(page).count()).toBe(0);
  });

  it("sign-out while a read is held: after sign-in and release the new editor gets one read, its own", async () => {
    const { page, host, phone } = await start({
      ...PHONE,
      faults: [{ match: "springboard:getIconState", action: "hold", times: 1 }],
    });
    await page.getByRole("heading", { name: "Reading your Home Screen…" }).waitFor();
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    host.clearCalls();
    await signIn(page);
    await expect.poll(() => count(host, "device_probe")).toBe(1);
    expect(await phone!.send({ release: true })).toEqual({ ok: true, released: 1 });
    await expect.poll(() => chip(page).textContent()).toBe(CONNECTED);
    expect(count(host, "device_read_layout")).toBe(1);
  });
});

describe("compatibility banner", () => {
  const BLOCKED = { product_type: "iPhone15,2", build_version: "22B83", write_enabled: false };
  const VERSION = "Vellumtide needs iOS 18 or newer to apply changes.";
  const TESTING = "Vellumtide is still being tested with iOS";
  it.each<[string, unknown[], string, string | null]>([
    ["validated", [{ product_type: null, build_version: "22B83", write_enabled: true }], "18.1", null],
    ["unknown", [], "18.1", TESTING],
    ["unknown, too old", [], "17.6.1", VERSION],
    ["blocked", [BLOCKED], "18.1", TESTING],
  ])("%s", async (_name, rows, version, banner) => {
    await account.settings({ compat_rows: rows });
    const values = { ProductType: "iPhone15,2", ProductVersion: version, BuildVersion: "22B83", DeviceName: "Ada's iPhone" };
    const { page } = await start({ ...PHONE, values });
    await expect.poll(() => chip(page).textContent()).toBe(`Ada's iPhone · iOS ${version} · USB`);
    const compat = page.locator(".banner.compat");
    if (banner === null) expect(await compat.count()).toBe(0);
    else expect(await compat.textContent()).toContain(banner);
  });

  it("blocked: takes a support request; a failing insert shows its message and keeps the button", async () => {
    await account.settings({ compat_rows: [BLOCKED] });
    const { page } = await start(PHONE);
    const button = page.getByRole("button", { name: "Email me when it's supported" });
    await account.fail("/rest/v1/support_requests", 500, { message: "down" }, { times: 1 });
    await button.click();
    await page.locator(".banner.compat .error").waitFor();
    expect(await page.locator(".banner.compat .error").textContent()).toContain("Server returned 500");
    await button.click();
    await page.getByText("We'll email you when it's supported.").waitFor();
    expect(await button.count()).toBe(0);
    expect(await account.control("support_requests")).toEqual([
      { product_type: "iPhone15,2", build_version: "22B83", product_version: "18.1" },
    ]);
  });
});

describe("with the Windows host", () => {
  function windowsPc(): WindowsPc {
    const pc = new WindowsPc();
    cleanups.push(() => pc.remove());
    pc.program("sc", "", 1060); // no Apple Mobile Device Service
    return pc;
  }

  it("winget's percentages reach the install screen and its bar", async () => {
    const pc = windowsPc();
    const go = `${pc.folder}/go`;
    pc.program("winget", `printf '  5%%\\r'; sleep 0.3; printf ' 37%%\\r'; while [ ! -e '${go}' ]; do sleep 0.1; done`);
    const { page, host } = await start(null, { args: pc.args() });
    await page.getByRole("button", { name: "Install Apple Devices for me (free)" }).click();
    await page.getByText("Installing Apple Devices (37%)…").waitFor();
    expect(await page.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("37");
    // Two quiet passes, each answered, keep the screen.
    for (let pass = 0; pass < 2; ++pass) {
      const passes = count(host, "apple_software_status");
      await page.clock.runFor(4_000);
      await host.answered("apple_software_status", passes + 1);
    }
    expect(await page.getByText("Installing Apple Devices (37%)…").count()).toBe(1);
    await page.clock.runFor(1_000);
    await expect.poll(() => card(page).textContent()).toMatch(/Still working · 0:09\./);
    writeFileSync(go, "");
    await page.getByText("Installed.").waitFor();
    expect(pc.calls("winget")[0]).toContain("install --id 9NP83LWLPZ9K --source msstore");
  });

  it("without winget, the manual steps", async () => {
    const { page } = await start(null, { args: windowsPc().args() });
    await page.getByRole("button", { name: "Install Apple Devices for me (free)" }).click();
    await page.getByRole("button", { name: "Open the Microsoft Store" }).waitFor();
    expect(await card(page).textContent()).toContain("It couldn't be installed automatically.");
  });

  it("notStarted opens Apple Devices once across passes", async () => {
    const pc = windowsPc();
    pc.addPackage("AppleInc.AppleDevices_nzyj5cx40ttqa");
    pc.program("powershell", "echo AppleInc.AppleDevices_nzyj5cx40ttqa!App");
    pc.program("explorer");
    const { page, host } = await start(null, { args: pc.args() });
    await page.getByRole("heading", { name: "Starting Apple Devices" }).waitFor();
    await expect.poll(() => pc.calls("explorer")).toEqual(["shell:AppsFolder\\AppleInc.AppleDevices_nzyj5cx40ttqa!App"]);
    // A tick while the pass before still runs is dropped, so the clock moves until three more passes ran.
    await expect
      .poll(async () => {
        await page.clock.runFor(4_000);
        return count(host, "apple_software_status");
      })
      .toBeGreaterThanOrEqual(4);
    expect(pc.calls("explorer")).toHaveLength(1);
    expect(await page.getByRole("heading", { name: "Starting Apple Devices" }).count()).toBe(1);
  });
});
