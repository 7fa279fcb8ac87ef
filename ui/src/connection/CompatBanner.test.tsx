import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { CompatBanner } from "./CompatBanner";
import { probeOf } from "./testing/fixtures";

afterEach(() => {
  cleanup();
  delete window.__VT__;
});

describe("CompatBanner", () => {
  it("names the version of a phone too old to take changes, and offers no button", () => {
    render(<CompatBanner probe={probeOf({ productVersion: "17.6.1", writeSupport: "unknown" })} />);
    expect(screen.getByText(/This iPhone is on iOS 17.6.1\. Vellumtide needs iOS 18 or newer/)).toBeTruthy();
    expect(screen.queryByRole("button")).toBeNull();
  });

  it("takes a support request, keeping the button while the request fails", async () => {
    const invoke = vi
      .fn()
      .mockRejectedValueOnce({ code: "NETWORK", message: "Could not reach the server" })
      .mockResolvedValueOnce(null);
    window.__VT__ = { invoke, listen: vi.fn() };
    render(<CompatBanner probe={probeOf({ productVersion: null, writeSupport: "unknown" })} />);
    expect(screen.getByText(/still being tested with iOS\. You can look around/)).toBeTruthy();
    const button = () => screen.getByRole("button", { name: "Email me when it's supported" });
    fireEvent.click(button());
    await screen.findByText("Could not reach the server");
    fireEvent.click(button());
    await screen.findByText("We'll email you when it's supported.");
    expect(screen.queryByText("Could not reach the server")).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
    expect(invoke.mock.calls).toEqual([
      ["compat_notify", { udid: probeOf().udid }],
      ["compat_notify", { udid: probeOf().udid }],
    ]);
  });
});
