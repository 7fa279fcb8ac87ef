import { afterEach, describe, expect, it, vi } from "vitest";

import { backend, callBackend, isDesktop, listenEvent } from "./backend";

function installBridge(invoke: VtBridge["invoke"], listen: VtBridge["listen"] = vi.fn()) {
  window.__VT__ = { invoke, listen };
}

afterEach(() => {
  delete window.__VT__;
});

describe("callBackend", () => {
  it("sends the name and the arguments, an empty object when there are none", async () => {
    const invoke = vi.fn().mockResolvedValue("0.1.7");
    installBridge(invoke);
    await expect(backend.appVersion()).resolves.toBe("0.1.7");
    await callBackend("device_probe", { udid: "0000" });
    expect(invoke.mock.calls).toEqual([
      ["app_version", {}],
      ["device_probe", { udid: "0000" }],
    ]);
  });

  it.each([
    ["an error record passes unchanged", { code: "BUSY", message: "Busy." }, { code: "BUSY", message: "Busy." }],
    ["a text becomes HOST", "Command nope not found", { code: "HOST", message: "Command nope not found" }],
    ["a missing value becomes HOST", undefined, { code: "HOST", message: "undefined" }],
    ["an object without a code becomes HOST", { message: "x" }, { code: "HOST", message: "[object Object]" }],
  ])("%s", async (_what, rejection, expected) => {
    installBridge(vi.fn().mockRejectedValue(rejection));
    await expect(callBackend("any")).rejects.toEqual(expected);
  });

  it("fails as HOST outside the desktop app", async () => {
    expect(isDesktop()).toBe(false);
    await expect(callBackend("app_version")).rejects.toMatchObject({ code: "HOST" });
  });
});

describe("listenEvent", () => {
  it("subscribes through the bridge and hands back its unsubscribe function", async () => {
    const unlisten = vi.fn();
    const listen = vi.fn().mockResolvedValue(unlisten);
    installBridge(vi.fn(), listen);
    const handler = vi.fn();
    const stop = await listenEvent("apple-install-progress", handler);
    expect(listen).toHaveBeenCalledWith("apple-install-progress", handler);
    stop();
    expect(unlisten).toHaveBeenCalledOnce();
  });
});
