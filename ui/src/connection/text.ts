// Text rules of the connection screens: the compatibility banner's form, the device chip and
// the install clock. Pure, so that each rule is one table of cases.
import type { DeviceInfo } from "../backend";
import type { ConnectionState } from "./loop";

export const MIN_IOS_MAJOR = 18;

// "iOS 17.5.1", or "iOS" alone when the phone gave no version.
export function versionText(productVersion: string | null): string {
  return `iOS ${productVersion ?? ""}`.trim();
}

// The whole number the version starts with, or null when it does not start with a digit.
export function majorVersion(productVersion: string | null): number | null {
  const digits = productVersion?.match(/^\d+/);
  return digits ? Number(digits[0]) : null;
}

// "version": too old to take changes; "testing": not yet validated; null: no banner. Only a
// phone that is not validated is judged by its version, and no version means untested.
export type BannerForm = "version" | "testing" | null;

export function bannerForm(probe: Pick<DeviceInfo, "productVersion" | "writeSupport">): BannerForm {
  const major = majorVersion(probe.productVersion);
  if (probe.writeSupport !== "validated" && major !== null && major < MIN_IOS_MAJOR) return "version";
  if (probe.writeSupport === "validated") return null;
  return "testing";
}

// m:ss of the whole seconds between two times in milliseconds, never below 0:00.
export function elapsedClock(startMs: number, nowMs: number): string {
  const seconds = Math.max(0, Math.floor((nowMs - startMs) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

export type ChipDot = "good" | "warning" | "none";

export interface DeviceChip {
  dot: ChipDot;
  text: string;
}

// What the toolbar's device chip says about the connection.
export function deviceChip(mode: "real" | "demo", state: ConnectionState, connected: boolean): DeviceChip {
  if (mode === "demo") return { dot: "warning", text: "Demo mode" };
  switch (state.k) {
    case "ready": {
      const name = state.probe.deviceName ?? "iPhone";
      return connected
        ? { dot: "good", text: `${name} · iOS ${state.probe.productVersion ?? "?"} · USB` }
        : { dot: "warning", text: `${name} disconnected` };
    }
    case "searching":
    case "reading":
      return { dot: "none", text: "Connecting…" };
    case "untrusted":
      return { dot: "warning", text: "Trust required" };
    case "appleMissing":
    case "appleStopped":
      if (state.system === "linux") {
        return { dot: "warning", text: state.k === "appleMissing" ? "usbmuxd needed" : "usbmuxd not running" };
      }
      return { dot: "warning", text: "Apple software needed" };
    case "appleNotStarted":
      return { dot: "warning", text: "Apple software needed" };
    case "none":
      return { dot: "none", text: "No iPhone connected" };
    case "error":
      return { dot: "warning", text: "Connection problem" };
    case "idle":
      return { dot: "none", text: "" };
  }
}
