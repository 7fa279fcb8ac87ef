// About and the update banner in a real browser, against vt-host, the update stand-in and
// (for a phone task that holds the device) the simulated phone.
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { AccountStandin } from "./support/account_standin";
import { LinkOpener } from "./support/link_opener";
import { PageHost, launchBrowser } from "./support/page_host";
import { PhoneSim } from "./support/phone_sim";
import { mergeEnv } from "./support/programs";
import { UpdateStandin } from "./support/update_standin";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

async function openDemo(host: PageHost): Promise<Page> {
  const page = await host.openPage(browser);
  await page.getByRole("button", { name: "Explore the demo" }).click();
  await page.getByText("Not signed in").waitFor();
  return page;
}

describe("About", () => {
  const opener = new LinkOpener();
  let host: PageHost;
  let page: Page;
  beforeAll(async () => {
    host = await PageHost.start({ env: opener.env() });
  });
  afterAll(async () => {
    await host.close();
    opener.remove();
  });
  beforeEach(async () => {
    page = await openDemo(host);
  });
  afterEach(async () => {
    await page.close();
  });

  it("opens on Close with the version, closes on Escape and gives the focus back", async () => {
    const about = page.getByRole("button", { name: "About" });
    await about.click();
    const dialog = page.getByRole("dialog", { name: /^Vellumtide/ });
    await expect.poll(() => dialog.getByRole("heading").textContent()).toBe("Vellumtide 0.1.7");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Close");
    for (let i = 0; i < 9; i++) await page.keyboard.press("Tab");
    expect(await dialog.evaluate((box) => box.contains(document.activeElement))).toBe(true);
    await page.keyboard.press("Escape");
    expect(await dialog.count()).toBe(0);
    expect(await about.evaluate((button) => button === document.activeElement)).toBe(true);
  });

  it("each site button opens its own page in the browser", async () => {
    await page.getByRole("button", { name: "About" }).click();
    for (const label of ["Website", "Support", "Privacy", "Terms", "Refunds"]) {
      await page.getByRole("button", { name: label, exact: true }).click();
    }
    await host.answered("open_site_page", 5);
    expect(host.calls("open_site_page").map((call) => call.args.page)).toEqual(["home", "support", "privacy", "terms", "refunds"]);
    await expect.poll(() => opener.opened().length).toBe(5);
    // Each page opens in a program started apart, so the order they record is the system's.
    expect(opener.opened().map((url) => new URL(url).pathname).sort()).toEqual(["/", "/privacy/", "/refunds/", "/support/", "/terms/"]);
  });

  it("fetches the notices only when asked for, and searches their package names", async () => {
    const fetched: string[] = [];
    page.on("request", (request) => fetched.push(new URL(request.url()).pathname));
    await page.getByRole("button", { name: "About" }).click();
    await page.getByRole("button", { name: "Close" }).waitFor();
    expect(fetched.filter((path) => path.includes("licenses"))).toEqual([]);

    await page.getByRole("button", { name: "Open-source licenses" }).click();
    const section = page.getByRole("region", { name: "Open-source licenses" });
    await section.locator("details").first().waitFor();
    const modules = fetched.filter((path) => path.includes("licenses"));
    expect(modules).toHaveLength(1);
    // As a text: the test runner would rewrite an import() written in a function.
    const count = await page.evaluate(`import(${JSON.stringify(modules[0])}).then((m) => m.default.count)`);
    expect(await section.locator("p").first().textContent()).toBe(
      `Vellumtide is built with ${count} open-source packages. Their authors' notices follow.`,
    );

    await section.getByLabel("Search packages").fill("REACT-DOM");
    await expect.poll(() => section.locator("summary").allTextContents()).toEqual([expect.stringMatching(/react-dom \S+.* · MIT$/)]);
    await section.getByLabel("Search packages").fill("permission is hereby granted");
    await section.getByText("No packages match.").waitFor();

    // The libraries the program is compiled with or links, beside the page's own packages.
    const names = (await page.evaluate(
      `import(${JSON.stringify(modules[0])}).then((m) => m.default.groups.flatMap((g) => g.packages.map((p) => p.name)))`,
    )) as string[];
    for (const native of ["nlohmann-json3", "openssl", "curl", "glib2.0", "gtk+3.0", "webkit2gtk", "libsecret", "brotli", "expat", "icu", "fmtlib"]) {
      expect(names).toContain(native);
    }
  });
});

describe("the update banner", () => {
  let updates: UpdateStandin;
  let host: PageHost;
  let page: Page | undefined;
  beforeAll(async () => {
    updates = await UpdateStandin.start();
  });
  afterAll(async () => {
    await updates.stop();
  });
  afterEach(async () => {
    await page?.close();
    await host.close();
  });

  const banner = () => page!.locator(".update-banner");

  it("shows nothing when the release is not newer, or when there is none", async () => {
    host = await PageHost.start({ env: updates.env() });
    await updates.offer("0.1.7");
    page = await openDemo(host);
    const [same] = await host.answered("update_check");
    expect(same?.answer).toEqual({ ok: true, value: null });
    expect(await banner().count()).toBe(0);

    // Each showing of the editor checks once more.
    await updates.withdraw();
    await page.getByRole("button", { name: "Exit demo" }).click();
    await page.getByRole("button", { name: "Explore the demo" }).click();
    const [, missing] = await host.answered("update_check", 2);
    expect(missing?.answer).toEqual({ ok: false, error: expect.objectContaining({ code: "UPDATE_FAILED" }) });
    expect(await banner().count()).toBe(0);
  });

  it("offers a newer signed release; a package that fails its signature check is not installed", async () => {
    await updates.offer("0.1.8", { badSignature: true });
    host = await PageHost.start({ env: updates.env() });
    page = await openDemo(host);
    await banner().getByText("Vellumtide 0.1.8 is available.").waitFor();
    expect(await banner().textContent()).toContain("The app will close, update and reopen.");

    await banner().getByRole("button", { name: "Install and restart" }).click();
    await banner().getByText("Couldn't reach the update service. Check your internet connection and try again.").waitFor();
    expect(await banner().getByRole("button", { name: "Install and restart" }).isEnabled()).toBe(true);
    expect(await updates.requests()).toContain("/pkg/vellumtide");

    await banner().getByRole("button", { name: "Later" }).click();
    expect(await banner().count()).toBe(0);
  });

  it("refuses to install while a phone task holds the device", async () => {
    const account = await AccountStandin.start();
    const phone = await PhoneSim.start({ faults: [{ match: "usbmux:ListDevices", action: "hold" }] });
    try {
      await account.addUser("me@example.com", "correct-horse");
      await updates.offer("0.1.8");
      host = await PageHost.start({ env: mergeEnv(account.env(), updates.env(), phone.env()) });
      page = await host.openPage(browser);
      await page.getByLabel("Email").fill("me@example.com");
      await page.getByLabel("Password", { exact: true }).fill("correct-horse");
      await page.getByLabel("Password", { exact: true }).press("Enter");
      await banner().getByText("Vellumtide 0.1.8 is available.").waitFor();

      // A layout read takes the device and waits on the phone.
      page
        .evaluate(() => window.__VT__!.invoke("device_read_layout", { udid: "0000000000000000000000000000000000000000" }))
        .catch(() => {});
      await expect.poll(() => phone.requests().some((r) => r.request === "ListDevices")).toBe(true);
      await banner().getByRole("button", { name: "Install and restart" }).click();
      await banner().getByText("Wait for the iPhone task to finish, then install the update.").waitFor();
      expect(await banner().getByRole("button", { name: "Later" }).isEnabled()).toBe(true);
      expect(host.calls("update_install").at(-1)?.answer?.error).toMatchObject({ code: "BUSY" });
    } finally {
      await phone.send({ release: true });
      await page?.close();
      page = undefined;
      await phone.stop();
      await account.stop();
    }
  });
});
