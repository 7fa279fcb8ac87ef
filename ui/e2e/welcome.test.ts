// The welcome screen and the root view in a real browser, against vt-host and the account
// stand-in.
import type { Browser, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";

import { AccountStandin } from "./support/account_standin";
import { PageHost, launchBrowser, stopClock, type OpenOptions } from "./support/page_host";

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
    await host.answered("update_check");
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
  });
  afterEach(async () => {
    await page.close();
    await host.close();
  });

  async function open(options: OpenOptions = {}) {
    page = await host.openPage(browser, options);
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    // The screen asks once for a login saved on this PC.
    await host.answered("auth_saved_login");
  }
  const email = () => page.getByLabel("Email");
  const password = () => page.getByLabel("Password", { exact: true });
  const status = (text: string) => page.getByRole("status").filter({ hasText: text });

  async function signIn(address: string, secret: string, remember = false) {
    await email().fill(address);
    await password().fill(secret);
    if (remember) await page.getByLabel("Remember password on this PC").check();
    await password().press("Enter");
  }

  async function signOut() {
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    await host.answered("auth_saved_login", 2);
  }

  it("sign-up mails a link; resending counts down from 60 s and mails again", async () => {
    await open({ beforeLoad: stopClock });
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByRole("heading", { name: "Create your account" }).waitFor();
    await signIn("new@example.com", "eight-ch");
    await status("We sent a confirmation link to new@example.com. Click it, then sign in here. Check your spam folder if you don't see it.").waitFor();
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    const resend = page.getByRole("button", { name: /^Resend the email/ });
    expect(await resend.textContent()).toBe("Resend the email in 60s");
    expect(await resend.isDisabled()).toBe(true);
    expect(await password().inputValue()).toBe("");

    await page.clock.runFor(1000);
    await expect.poll(() => resend.textContent()).toBe("Resend the email in 59s");
    await page.clock.runFor(59_000);
    await expect.poll(() => resend.textContent()).toBe("Resend the email");
    await resend.click();
    await status("We sent a new confirmation link to new@example.com. Check your spam folder too.").waitFor();
    expect(await resend.textContent()).toBe("Resend the email in 60s");
    expect((await account.mails()).filter((mail) => mail.email === "new@example.com")).toHaveLength(2);
    expect(host.calls("auth_resend_confirmation").map((call) => call.args)).toEqual([{ email: "new@example.com" }]);
  });

  it("a sign-up the service confirms at once says so, with no resend link; the session it stored is kept", async () => {
    await account.settings({ autoconfirm: true });
    try {
      await open();
      await page.getByRole("button", { name: "Create an account" }).click();
      await page.getByRole("heading", { name: "Create your account" }).waitFor();
      await signIn("instant@example.com", "eight-ch");
      await status("Account created. Sign in to continue.").waitFor();
      await page.getByRole("heading", { name: "Sign in" }).waitFor();
      expect(await page.getByRole("button", { name: /^Resend the email/ }).count()).toBe(0);
      expect(await page.evaluate(() => window.__VT__!.invoke("auth_state"))).toEqual({
        configured: true,
        signedIn: true,
        email: "instant@example.com",
      });
    } finally {
      await account.settings({ autoconfirm: false });
    }
  });

  it("a reset answers the same for any address, mails only a known one, and returns to sign-in", async () => {
    await open();
    for (const address of ["me@example.com", "nobody@example.com"]) {
      await page.getByRole("button", { name: "Forgot password?" }).click();
      await page.getByRole("heading", { name: "Reset your password" }).waitFor();
      expect(await page.getByLabel("Password", { exact: true }).count()).toBe(0);
      await email().fill(address);
      await page.getByRole("button", { name: "Send reset email" }).click();
      await status("If that address has an account, a reset email is on its way.").waitFor();
      await page.getByRole("heading", { name: "Sign in" }).waitFor();
      // The fields and the message stay when the form changes.
      expect(await email().inputValue()).toBe(address);
    }
    expect(host.calls("auth_request_password_reset").map((call) => call.args)).toEqual([
      { email: "me@example.com" },
      { email: "nobody@example.com" },
    ]);
    const mailed = (await account.mails()).filter((mail) => mail.kind === "recovery").map((mail) => mail.email);
    expect(mailed).toEqual(["me@example.com"]);
  });

  it("a create-account password of 7 characters is refused by the form and sends nothing", async () => {
    await open();
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByRole("heading", { name: "Create your account" }).waitFor();
    await signIn("short@example.com", "seven-c");
    expect(await password().evaluate((field: HTMLInputElement) => field.validity.tooShort)).toBe(true);
    await page.getByRole("button", { name: "Create account" }).click();
    expect(host.calls("auth_sign_up")).toEqual([]);
  });

  it("a malformed address: the form refuses what it can tell, the service's words show for the rest", async () => {
    await open();
    await page.getByRole("button", { name: "Create an account" }).click();
    await page.getByRole("heading", { name: "Create your account" }).waitFor();
    for (const address of ["not-an-email", "a b@@"]) {
      await signIn(address, "eight-ch");
      expect(await email().evaluate((field: HTMLInputElement) => field.validity.typeMismatch)).toBe(true);
    }
    expect(host.calls("auth_sign_up")).toEqual([]);

    // Longer than the service takes, yet of a form the browser accepts.
    const long = `${"a".repeat(250)}@example.com`;
    await signIn(long, "eight-ch");
    await status("An email address is too long").waitFor();
    expect(host.calls("auth_sign_up").map((call) => call.answer?.error)).toEqual([
      { code: "AUTH_FAILED", message: "An email address is too long" },
    ]);
    expect(await page.getByRole("heading", { name: "Create your account" }).count()).toBe(1);
    expect([await email().inputValue(), await password().inputValue()]).toEqual([long, "eight-ch"]);
    expect(await page.getByRole("button", { name: /^Resend the email/ }).count()).toBe(0);
  });

  it("a login saved on this PC signs in with an empty password, until the service refuses it", async () => {
    await account.addUser("saved@example.com", "first-password");
    await open();
    await signIn("saved@example.com", "first-password", true);
    await page.getByText("saved@example.com").waitFor();
    await signOut();
    // The address may already be there, as the last one used: the ticked box shows the
    // saved login's answer has landed.
    await expect.poll(() => page.getByLabel("Remember password on this PC").isChecked()).toBe(true);
    expect(await email().inputValue()).toBe("saved@example.com");
    expect(await password().getAttribute("placeholder")).toBe("Saved on this PC");
    await email().fill("SAVED@example.com");
    expect(await password().evaluate((field: HTMLInputElement) => field.required)).toBe(false);
    await password().press("Enter");
    await page.getByText("saved@example.com").waitFor();
    expect(host.calls("auth_sign_in").at(-1)?.args).toEqual({ email: "SAVED@example.com", password: "", remember: true });

    // The password changes elsewhere: the saved one no longer works.
    await account.addUser("saved@example.com", "second-password");
    await signOut();
    await expect.poll(() => password().getAttribute("placeholder")).toBe("Saved on this PC");
    await password().press("Enter");
    await status("The saved password no longer works. Enter your password.").waitFor();
    expect(await password().getAttribute("placeholder")).toBeNull();
    expect(await password().evaluate((field: HTMLInputElement) => field.required)).toBe(true);
    expect(await email().inputValue()).toBe("SAVED@example.com");
  });

  it("an address typed while the saved login is still asked for stays as typed", async () => {
    await account.addUser("early@example.com", "first-password");
    await open();
    await signIn("early@example.com", "first-password", true);
    await page.getByText("early@example.com").waitFor();
    // The next welcome screen's question for the saved login is answered once the address is typed.
    let typed!: () => void;
    const addressTyped = new Promise<void>((done) => (typed = done));
    await page.route("**/__vt/invoke", async (route) => {
      if (route.request().postData()?.includes('"name":"auth_saved_login"')) await addressTyped;
      await route.continue();
    });
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    await email().fill("EARLY@example.com");
    typed();
    // The saved login counts for the address as typed: the password may stay empty.
    await expect.poll(() => password().getAttribute("placeholder")).toBe("Saved on this PC");
    expect(await email().inputValue()).toBe("EARLY@example.com");
  });

  it("an unconfirmed address offers the resend link at once, without a countdown", async () => {
    await account.addUser("unconfirmed@example.com", "long-enough", false);
    await open();
    await signIn("unconfirmed@example.com", "long-enough");
    await status("Confirm your email first, using the link we emailed you. Check your spam folder too.").waitFor();
    const resend = page.getByRole("button", { name: "Resend the email" });
    expect(await resend.isDisabled()).toBe(false);
    await resend.click();
    await status("We sent a new confirmation link to unconfirmed@example.com. Check your spam folder too.").waitFor();
    expect(await page.getByRole("button", { name: /^Resend the email/ }).textContent()).toBe("Resend the email in 60s");
  });

  it("Sign out stays disabled while the service holds the sign-out", async () => {
    await open();
    await signIn("me@example.com", "correct-horse");
    await page.getByText("me@example.com").waitFor();
    await account.hold("/auth/v1/logout");
    await page.getByRole("button", { name: "Sign out" }).click();
    await expect.poll(async () => (await account.requests()).some((r) => r.path === "/auth/v1/logout")).toBe(true);
    expect(await page.getByRole("button", { name: "Sign out" }).isDisabled()).toBe(true);
    await account.release();
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    expect(host.calls("auth_sign_out")).toHaveLength(1);
  });

  it("Enter signs in once however fast it is pressed, and only the last address is stored", async () => {
    await open();
    await page.getByLabel("Email").fill("  me@example.com ");
    await page.getByLabel("Password", { exact: true }).fill("correct-horse");
    await account.hold("/auth/v1/token");
    await page.getByLabel("Password", { exact: true }).press("Enter");
    await page.getByRole("button", { name: "Please wait…" }).waitFor();
    await page.getByLabel("Password", { exact: true }).press("Enter");
    await account.release();
    await page.getByText("me@example.com").waitFor();
    expect(host.calls("auth_sign_in").map((call) => call.args)).toEqual([
      { email: "me@example.com", password: "correct-horse", remember: false },
    ]);
    expect(await page.evaluate(() => ({ ...localStorage }))).toEqual({ "vellumtide.lastEmail": "me@example.com" });

    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    expect(host.calls("auth_sign_out")).toHaveLength(1);
    // The welcome screen starts afresh with the stored address, the password focused.
    expect(await page.getByLabel("Email").inputValue()).toBe("me@example.com");
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement).type)).toBe("password");
  });
});
