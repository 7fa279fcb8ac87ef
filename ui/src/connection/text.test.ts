import { describe, expect, it } from "vitest";

import type { WriteSupport } from "../backend";
import type { ConnectionState } from "./loop";
import { probeOf, readOf } from "./testing/fixtures";
import { bannerForm, deviceChip, elapsedClock, majorVersion, versionText, type BannerForm } from "./text";

describe("compatibility banner", () => {
  it.each<[string | null, number | null, string]>([
    ["17.6.1", 17, "iOS 17.6.1"],
    ["18.2", 18, "iOS 18.2"],
    ["18", 18, "iOS 18"],
    [null, null, "iOS"],
    ["beta", null, "iOS beta"],
  ])("version %s: major %s, text %s", (version, major, text) => {
    expect(majorVersion(version)).toBe(major);
    expect(versionText(version)).toBe(text);
  });

  it.each<[string | null, WriteSupport, BannerForm]>([
    ["17.6.1", "unknown", "version"],
    ["17.6.1", "blocked", "version"],
    ["17.6.1", "validated", null],
    ["18.2", "validated", null],
    ["18.2", "blocked", "testing"],
    ["18", "unknown", "testing"],
    [null, "unknown", "testing"],
    ["beta", "blocked", "testing"],
  ])("%s, %s: %s", (productVersion, writeSupport, form) => {
    expect(bannerForm({ productVersion, writeSupport })).toBe(form);
  });
});

describe("elapsed clock", () => {
  it.each<[number, string]>([
    [0, "0:00"],
    [7_999, "0:07"],
    [125_000, "2:05"],
    [750_000, "12:30"],
    [-5_000, "0:00"],
  ])("%i ms reads %s", (ms, clock) => {
    expect(elapsedClock(1_000_000, 1_000_000 + ms)).toBe(clock);
  });
});

describe("device chip", () => {
  const ready: ConnectionState = { k: "ready", probe: probeOf(), read: readOf() };
  const nameless: ConnectionState = {
    k: "ready", probe: probeOf({ deviceName: null, productVersion: null }), read: readOf(),
  };
  it.each<[string, "real" | "demo", ConnectionState, boolean, string, string]>([
    ["demo", "demo", { k: "idle" }, true, "warning", "Demo mode"],
    ["ready", "real", ready, true, "good", "Ada's iPhone · iOS 18.1 · USB"],
    ["ready without name or version", "real", nameless, true, "good", "iPhone · iOS ? · USB"],
    ["ready but gone", "real", ready, false, "warning", "Ada's iPhone disconnected"],
    ["searching", "real", { k: "searching" }, true, "none", "Connecting…"],
    ["reading", "real", { k: "reading", probe: probeOf() }, true, "none", "Connecting…"],
    ["untrusted", "real", { k: "untrusted", probe: probeOf() }, true, "warning", "Trust required"],
    ["Apple's software", "real", { k: "appleNotStarted" }, true, "warning", "Apple software needed"],
    ["Apple's service", "real", { k: "appleStopped", system: "windows" }, true, "warning", "Apple software needed"],
    ["no usbmuxd on Linux", "real", { k: "appleMissing", system: "linux" }, true, "warning", "usbmuxd needed"],
    ["usbmuxd stopped", "real", { k: "appleStopped", system: "linux" }, true, "warning", "usbmuxd not running"],
    ["no phone", "real", { k: "none" }, true, "none", "No iPhone connected"],
    ["error", "real", { k: "error", error: { code: "BUSY", message: "" } }, true, "warning", "Connection problem"],
    ["idle", "real", { k: "idle" }, true, "none", ""],
  ])("%s", (_name, mode, state, connected, dot, text) => {
    expect(deviceChip(mode, state, connected)).toEqual({ dot, text });
  });
});
