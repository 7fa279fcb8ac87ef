import { act, cleanup, renderHook } from "@testing-library/react";
import { StrictMode, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { ConnectionBackend } from "./useDeviceConnection";
import { useDeviceConnection } from "./useDeviceConnection";
import { probeOf, readOf, UDID } from "./testing/fixtures";

type Method = keyof ConnectionBackend;

// A backend whose every answer the test decides; it remembers each call in order.
function scriptedBackend(answers: Partial<Record<Method, () => unknown>>) {
  const calls: Method[] = [];
  const api = Object.fromEntries(
    (["appleSoftware", "discover", "probe", "readLayout", "snapshots", "apps", "icons"] as Method[]).map(
      (method) => [
        method,
        () => {
          calls.push(method);
          const answer = answers[method];
          return answer ? Promise.resolve().then(answer) : new Promise(() => {});
        },
      ],
    ),
  ) as unknown as ConnectionBackend;
  return { api, calls };
}

const strict = ({ children }: { children: ReactNode }) => <StrictMode>{children}</StrictMode>;

const settle = () => act(async () => { await vi.advanceTimersByTimeAsync(0); });
const wait = (ms: number) => act(async () => { await vi.advanceTimersByTimeAsync(ms); });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useDeviceConnection", () => {
  it("runs one pass under StrictMode and reaches ready", async () => {
    const { api, calls } = scriptedBackend({
      appleSoftware: () => ({ state: "running" }),
      discover: () => [{ udid: UDID, connectionType: "USB" }],
      probe: () => probeOf(),
      readLayout: () => readOf(),
      icons: () => ({ "com.example.a": "AAAA" }),
    });
    const { result } = renderHook(() => useDeviceConnection(true, api), { wrapper: strict });
    await settle();
    expect(result.current.state.k).toBe("ready");
    expect(result.current.icons).toEqual({ "com.example.a": "data:image/png;base64,AAAA" });
    expect(calls).toEqual(["appleSoftware", "discover", "probe", "readLayout", "snapshots", "apps", "icons"]);
  });

  it("stays idle in demo mode and calls nothing", async () => {
    const { api, calls } = scriptedBackend({});
    const { result } = renderHook(() => useDeviceConnection(false, api), { wrapper: strict });
    await wait(20_000);
    expect(result.current.state).toEqual({ k: "idle" });
    expect(result.current.connected).toBe(true);
    expect(calls).toEqual([]);
  });

  it("repeats a quiet pass every 3 s without plugged phone, keeping the state in place", async () => {
    const { api, calls } = scriptedBackend({ appleSoftware: () => ({ state: "running" }), discover: () => [] });
    const { result } = renderHook(() => useDeviceConnection(true, api), { wrapper: strict });
    await settle();
    const none = result.current.state;
    expect(none.k).toBe("none");
    await wait(2999);
    expect(calls.filter((m) => m === "discover")).toHaveLength(1);
    await wait(1);
    expect(calls.filter((m) => m === "discover")).toHaveLength(2);
    expect(result.current.state.k).toBe("none");
    await wait(6000);
    expect(calls.filter((m) => m === "discover")).toHaveLength(4);
  });

  it("checks presence every 4 s once ready, and turns connected off and on", async () => {
    let plugged = true;
    const { api, calls } = scriptedBackend({
      appleSoftware: () => ({ state: "running" }),
      discover: () => (plugged ? [{ udid: UDID, connectionType: "USB" }] : []),
      probe: () => probeOf(),
      readLayout: () => readOf(),
    });
    const { result } = renderHook(() => useDeviceConnection(true, api), { wrapper: strict });
    await settle();
    plugged = false;
    await wait(4000);
    expect(result.current.connected).toBe(false);
    plugged = true;
    await wait(4000);
    expect(result.current.connected).toBe(true);
    expect(calls.filter((m) => m === "readLayout")).toHaveLength(1);
  });

  it("hears nothing once the view has gone", async () => {
    let answerRead: (value: unknown) => void = () => {};
    const { api, calls } = scriptedBackend({
      appleSoftware: () => ({ state: "running" }),
      discover: () => [{ udid: UDID, connectionType: "USB" }],
      probe: () => probeOf(),
      readLayout: () => new Promise((resolve) => (answerRead = resolve)),
    });
    const { result, unmount } = renderHook(() => useDeviceConnection(true, api), { wrapper: strict });
    await settle();
    expect(result.current.state.k).toBe("reading");
    unmount();
    answerRead(readOf());
    await wait(20_000);
    expect(calls).toEqual(["appleSoftware", "discover", "probe", "readLayout"]);
  });
});
