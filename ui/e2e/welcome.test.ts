// The welcome screen and the root view in a real browser, against vt-host and the account
// stand-in.
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { AccountStandin, PageHost, launchBrowser } from "./support/page_host";

let browser: Browser;
beforeAll(async () => {
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser.close();
});

describe("without account settings", () => {
  let host: PageHost;
  beforeAll(async () => {
    host = await PageHost.start();
  });
  afterAll(async () => {
    await host.close();
  });

  it("a plain browser calls nothing and offers only the demo", async () => {
    const page = await host.openPlainPage(browser);
    await expect.poll(() => page.getByRole("status").textContent()).toBe(
      "Open this in the desktop app to sign in. The demo works here.",
    );
    expect(await page.getByRole("button", { name: "Sign in" }).isDisabled()).toBe(true);
    await page.getByRole("button", { name: "Explore the demo" }).click();
    await page.getByText("Demo layout — changes here do not affect an iPhone.").waitFor();
    await page.getByRole("button", { name: "Exit demo" }).click();
    await page.getByRole("button", { name: "Explore the demo" }).waitFor();
    expect(host.calls()).toEqual([]);
    await page.close();
  });

  it("in the desktop app, sign-in not set up: the warning, every field disabled, the demo works", async () => {
    const page = await host.openPage(browser);
    await page
      .getByText("Account sign-in isn't set up on this PC yet. You can explore the demo; connecting your iPhone requires signing in.")
      .waitFor();
    for (const field of [page.getByLabel("Email"), page.getByLabel("Password", { exact: true }), page.getByRole("checkbox"), page.getByRole("button", { name: "Sign in" })]) {
      expect(await field.isDisabled()).toBe(true);
    }
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Explore the demo");
    await page.getByRole("button", { name: "Explore the demo" }).click();
    await page.getByText("Not signed in").waitFor();
    expect(host.calls().map((call) => call.name)).toEqual(["auth_state", "update_check"]);
    await page.close();
  });
});

describe("with the account stand-in", () => {
  let account: AccountStandin;
  let host: PageHost;
  let page: Page;
  beforeAll(async () => {
    account = await AccountStandin.start();
    await account.addUser("me@example.com", "correct-horse");
  });
  afterAll(async () => {
    await account.stop();
  });
  beforeEach(async () => {
    host = await PageHost.start({ env: account.env() });
    page = await host.openPage(browser);
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
  });
  afterEach(async () => {
    await page.close();
    await host.close();
  });

  it("Enter signs in once however fast it is pressed, and only the last address is stored", async () => {
    await page.getByLabel("Email").fill("  me@example.com ");
    await page.getByLabel("Password", { exact: true }).fill("correct-horse");
    await account.hold("/auth/v1/token");
    await page.getByLabel("Password", { exact: true }).press("Enter");
    await page.getByRole("button", { name: "Please wait…" }).waitFor();
    await page.getByLabel("Password", { exact: true }).press("Enter");
    await account.release();
    await page.getByText("me@example.com").waitFor();
    expect(host.calls("auth_sign_in")).toEqual([
      { name: "auth_sign_in", args: { email: "me@example.com", password: "correct-horse", remember: false } },
    ]);
    expect(await page.evaluate(() => ({ ...localStorage }))).toEqual({ "vellumtide.lastEmail": "me@example.com" });

    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    expect(host.calls("auth_sign_out")).toHaveLength(1);
    // The welcome screen starts afresh with the stored address, the password focused.
    expect(await page.getByLabel("Email").inputValue()).toBe("me@example.com");
    expect(await page.evaluate(() => (document.activeElement as HTMLInputElement).type)).toBe("password");
  });
});
