import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { ErrorCode } from "../backend";
import { ConnectionStateCard } from "./ConnectionStateCard";
import { stateAfterFailure, type ConnectionState } from "./loop";
import { probeOf } from "./testing/fixtures";

// A bridge whose commands answer as the test says; events are sent by the test.
function fakeBridge(answers: Record<string, () => Promise<unknown>>) {
  const handlers = new Map<string, (event: VtEvent<unknown>) => void>();
  const invoke = vi.fn((name: string) => (answers[name] ?? (() => new Promise(() => {})))());
  window.__VT__ = {
    invoke,
    listen: async <T,>(event: string, handler: (e: VtEvent<T>) => void) => {
      handlers.set(event, handler as (e: VtEvent<unknown>) => void);
      return () => handlers.delete(event);
    },
  };
  const emit = (event: string, payload: unknown) => handlers.get(event)?.({ event, id: 1, payload });
  return { invoke, emit, calls: (name: string) => invoke.mock.calls.filter(([n]) => n === name).length };
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  delete window.__VT__;
});

const card = (state: ConnectionState, onRetry = () => {}) =>
  render(
    <StrictMode>
      <ConnectionStateCard state={state} onRetry={onRetry} />
    </StrictMode>,
  );

const text = () => screen.getByRole("status").textContent;

describe("ConnectionStateCard", () => {
  it.each<[ErrorCode, string, string | null]>([
    ["DISCONNECTED", "Connect your iPhone", "Plug your iPhone into this PC with a USB cable."],
    ["APPLE_SERVICE_UNAVAILABLE", "Apple's iPhone service isn't running", "Open the Apple Devices app once"],
    ["DEVICE_LOCKED", "Couldn't read your iPhone", "DEVICE_LOCKED says so. Nothing was changed on the phone."],
    ["TIMEOUT", "Couldn't read your iPhone", "TIMEOUT says so. Nothing was changed on the phone."],
    ["AUTH_REQUIRED", "Couldn't read your iPhone", "AUTH_REQUIRED says so. Nothing was changed on the phone."],
  ])("a step failing with %s shows %s", (code, heading, body) => {
    card(stateAfterFailure({ code, message: `${code} says so.` }));
    expect(screen.getByRole("heading").textContent).toBe(heading);
    expect(text()).toContain(body);
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  // Linux reaches the phone through usbmuxd: no card there names Apple's app or a restart.
  it.each<[ConnectionState, string, string]>([
    [{ k: "appleMissing", system: "linux" }, "One package needed", "Linux needs the usbmuxd package"],
    [{ k: "appleStopped", system: "linux" }, "The iPhone service isn't running", "Unplug your iPhone and plug it back in"],
    [stateAfterFailure({ code: "APPLE_SERVICE_UNAVAILABLE", message: "" }, "linux"), "The iPhone service isn't running", "usbmuxd"],
  ])("on Linux, %o says %s", (state, heading, body) => {
    card(state);
    expect(screen.getByRole("heading").textContent).toBe(heading);
    expect(text()).toContain(body);
    expect(text()).not.toMatch(/Apple Devices|restart your PC|Microsoft Store/i);
    expect(screen.getByRole("button", { name: "Try again" })).toBeTruthy();
  });

  it.each<[ConnectionState, string, boolean]>([
    [{ k: "untrusted", probe: probeOf({ paired: false }) }, "Trust this computer", true],
    [{ k: "reading", probe: probeOf() }, "Reading your Home Screen…", false],
    [{ k: "searching" }, "Looking for your iPhone…", false],
    [{ k: "idle" }, "Looking for your iPhone…", false],
  ])("$k: %s, Try again %s", (state, heading, retry) => {
    card(state);
    expect(screen.getByRole("heading").textContent).toBe(heading);
    expect(screen.queryByRole("button", { name: "Try again" }) !== null).toBe(retry);
    expect(screen.queryByRole("progressbar") !== null).toBe(!retry);
  });

  it("hands the focus to the next card's button, or its heading", () => {
    const { rerender } = card({ k: "untrusted", probe: probeOf() });
    screen.getByRole("button", { name: "Try again" }).focus();
    const show = (state: ConnectionState) =>
      rerender(
        <StrictMode>
          <ConnectionStateCard state={state} onRetry={() => {}} />
        </StrictMode>,
      );
    show({ k: "searching" });
    expect(document.activeElement?.textContent).toBe("Looking for your iPhone…");
    show({ k: "error", error: { code: "BUSY", message: "Busy." } });
    expect(document.activeElement?.textContent).toBe("Try again");
    (document.activeElement as HTMLElement).blur();
    show({ k: "none" });
    expect(document.activeElement).toBe(document.body);
  });
});

describe("AppleDevicesInstallScreen", () => {
  const install = () => fireEvent.click(screen.getByRole("button", { name: "Install Apple Devices for me (free)" }));

  it("shows each new percentage in the heading and the bar, and the elapsed time", async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    let finish: () => void = () => {};
    const bridge = fakeBridge({ install_apple_devices: () => new Promise((done) => (finish = () => done(null))) });
    card({ k: "appleMissing" });
    install();
    await act(async () => {});
    expect(text()).toContain("Installing Apple Devices…");
    expect(screen.getByRole("progressbar").className).toBe("progress indeterminate");
    for (const p of [5, 5, 37]) act(() => bridge.emit("apple-install-progress", p));
    expect(text()).toContain("Installing Apple Devices (37%)…");
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("37");
    await act(async () => { await vi.advanceTimersByTimeAsync(125_000); });
    expect(text()).toContain("Still working · 2:05.");
    await act(async () => finish());
    expect(text()).toContain("Installed. Opening Apple Devices once");
    expect(bridge.calls("open_apple_devices")).toBe(1);
  });

  it.each(["WINGET_MISSING", "INSTALL_FAILED"])("a failed install (%s) shows the manual steps, not the backend's text", async (code) => {
    fakeBridge({ install_apple_devices: () => Promise.reject({ code, message: "backend text" }) });
    card({ k: "appleMissing" });
    install();
    await screen.findByRole("button", { name: "Open the Microsoft Store" });
    expect(text()).toContain("It couldn't be installed automatically.");
    expect(text()).not.toContain("backend text");
  });
});

describe("AppleDevicesStartingScreen", () => {
  it("opens the app once per showing, and offers the manual way when that fails", async () => {
    let fail = true;
    const bridge = fakeBridge({
      open_apple_devices: () => (fail ? Promise.reject({ code: "HOST", message: "no" }) : Promise.resolve(null)),
    });
    const { rerender } = card({ k: "appleNotStarted" });
    await screen.findByText(/Couldn't open it from here/);
    rerender(
      <StrictMode>
        <ConnectionStateCard state={{ k: "appleNotStarted" }} onRetry={() => {}} />
      </StrictMode>,
    );
    expect(bridge.calls("open_apple_devices")).toBe(1);
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Open Apple Devices again" }));
    expect(screen.getByRole("button", { name: "Open Apple Devices again" }).hasAttribute("disabled")).toBe(true);
    await act(async () => {});
    expect(screen.queryByText(/Couldn't open it from here/)).toBeNull();
    expect(bridge.calls("open_apple_devices")).toBe(2);
  });
});
