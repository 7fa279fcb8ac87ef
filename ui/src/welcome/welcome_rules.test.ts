import { afterEach, describe, expect, it } from "vitest";

import {
  firstFocus,
  readLastEmail,
  rememberLastEmail,
  resendLabel,
  secondsLeft,
  usesSavedLogin,
  type WelcomeForm,
} from "./welcome_rules";

describe("usesSavedLogin", () => {
  it.each<[string, WelcomeForm, string | null, string, string, boolean]>([
    ["same address, other case, spaces around", "signIn", "me@example.com", "  Me@Example.COM ", "", true],
    ["one character typed", "signIn", "me@example.com", "me@example.com", "x", false],
    ["another address", "signIn", "me@example.com", "you@example.com", "", false],
    ["no saved login", "signIn", null, "me@example.com", "", false],
    ["the create-account form", "signUp", "me@example.com", "me@example.com", "", false],
    ["the reset form", "reset", "me@example.com", "me@example.com", "", false],
  ])("%s", (_what, form, saved, email, password, expected) => {
    expect(usesSavedLogin(form, saved, email, password)).toBe(expected);
  });
});

describe("resendLabel", () => {
  it.each([
    [0, "Resend the email"],
    [60, "Resend the email in 60s"],
    [1, "Resend the email in 1s"],
  ])("%i seconds left", (cooldown, text) => {
    expect(resendLabel(cooldown)).toBe(text);
  });
});

describe("secondsLeft", () => {
  it.each([
    [60_000, 0, 60],
    [60_000, 1, 60],
    [60_000, 1000, 59],
    [60_000, 59_001, 1],
    [60_000, 60_000, 0],
    [60_000, 75_000, 0],
  ])("ends at %i, now %i: %i s", (endsAt, now, left) => {
    expect(secondsLeft(endsAt, now)).toBe(left);
  });
});

describe("firstFocus", () => {
  it.each([
    [true, "", "email"],
    [true, "me@example.com", "password"],
    [false, "me@example.com", "demo"],
  ] as const)("enabled %s, e-mail %j", (enabled, email, expected) => {
    expect(firstFocus(enabled, email)).toBe(expected);
  });
});

describe("the last e-mail address", () => {
  afterEach(() => localStorage.clear());

  it("is stored trimmed and read back; nothing stored reads as empty", () => {
    expect(readLastEmail(localStorage)).toBe("");
    rememberLastEmail(localStorage, "  me@example.com ");
    expect(localStorage.getItem("vellumtide.lastEmail")).toBe("me@example.com");
    expect(readLastEmail(localStorage)).toBe("me@example.com");
  });

  it("a storage that throws reads as empty and ignores the write", () => {
    const broken = { getItem: () => { throw new Error("denied"); }, setItem: () => { throw new Error("denied"); } } as unknown as Storage;
    expect(readLastEmail(broken)).toBe("");
    expect(() => rememberLastEmail(broken, "me@example.com")).not.toThrow();
  });
});
