import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";

import { backend, callBackend, ERROR_CODES, isDesktop, listenEvent } from "./backend";

function installBridge(invoke: VtBridge["invoke"], listen: VtBridge["listen"] = vi.fn()) {
  window.__VT__ = { invoke, listen };
}

afterEach(() => {
  delete window.__VT__;
});

describe("backend", () => {
  // Each method's command and exactly its argument keys, in the order of its parameters.
  const calls: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["authState", () => backend.authState(), "auth_state", {}],
    ["signIn", () => backend.signIn("a@b.c", "pw", true), "auth_sign_in", { email: "a@b.c", password: "pw", remember: true }],
    ["savedLogin", () => backend.savedLogin(), "auth_saved_login", {}],
    ["signUp", () => backend.signUp("a@b.c", "pw"), "auth_sign_up", { email: "a@b.c", password: "pw" }],
    ["signOut", () => backend.signOut(), "auth_sign_out", {}],
    ["requestPasswordReset", () => backend.requestPasswordReset("a@b.c"), "auth_request_password_reset", { email: "a@b.c" }],
    ["resendConfirmation", () => backend.resendConfirmation("a@b.c"), "auth_resend_confirmation", { email: "a@b.c" }],
    ["updateCheck", () => backend.updateCheck(), "update_check", {}],
    ["updateInstall", () => backend.updateInstall(), "update_install", {}],
    ["appVersion", () => backend.appVersion(), "app_version", {}],
    ["openSitePage", () => backend.openSitePage("refunds"), "open_site_page", { page: "refunds" }],
    ["appleSoftware", () => backend.appleSoftware(), "apple_software_status", {}],
    ["openAppleDevicesStore", () => backend.openAppleDevicesStore(), "open_apple_devices_store", {}],
    ["installAppleDevices", () => backend.installAppleDevices(), "install_apple_devices", {}],
    ["openAppleDevices", () => backend.openAppleDevices(), "open_apple_devices", {}],
    ["discover", () => backend.discover(), "device_discover", {}],
    ["probe", () => backend.probe("u1"), "device_probe", { udid: "u1" }],
    ["readLayout", () => backend.readLayout("u1"), "device_read_layout", { udid: "u1" }],
    ["icons", () => backend.icons("u1", "/d/s"), "device_icons", { udid: "u1", snapshotDir: "/d/s" }],
    ["snapshots", () => backend.snapshots("dev-0123456789ab"), "device_snapshots", { deviceRef: "dev-0123456789ab" }],
    ["apps", () => backend.apps("/d/s"), "device_apps", { snapshotDir: "/d/s" }],
    ["notifyWhenSupported", () => backend.notifyWhenSupported("u1"), "compat_notify", { udid: "u1" }],
    [
      "prepareApply",
      () => backend.prepareApply("u1", "/d/s", { dock: [], pages: [[{ ref: "a" }]] }),
      "device_prepare_apply",
      { udid: "u1", snapshotDir: "/d/s", arrangement: { dock: [], pages: [[{ ref: "a" }]] } },
    ],
    ["prepareRestore", () => backend.prepareRestore("u1", "/d/s"), "device_prepare_restore", { udid: "u1", snapshotDir: "/d/s" }],
    [
      "prepareUninstall",
      () => backend.prepareUninstall("u1", "/d/s", ["com.a"]),
      "device_prepare_uninstall",
      { udid: "u1", snapshotDir: "/d/s", bundleIds: ["com.a"] },
    ],
    ["commitApply", () => backend.commitApply("t1", true), "device_commit_apply", { planToken: "t1", acknowledgeExperimental: true }],
    ["commitUninstall", () => backend.commitUninstall("t1", false), "device_commit_uninstall", { planToken: "t1", acknowledgeDataLoss: false }],
  ];

  it.each(calls)("%s sends its command and exactly its keys", async (_method, call, command, args) => {
    const invoke = vi.fn().mockResolvedValue(null);
    installBridge(invoke);
    await call();
    expect(invoke).toHaveBeenCalledOnce();
    const [sentName, sentArgs] = invoke.mock.calls[0]!;
    expect(sentName).toBe(command);
    expect(Object.keys(sentArgs)).toEqual(Object.keys(args));
    expect(sentArgs).toEqual(args);
  });
});

describe("callBackend", () => {
  it("resolves with the reply", async () => {
    installBridge(vi.fn().mockResolvedValue("0.1.7"));
    await expect(backend.appVersion()).resolves.toBe("0.1.7");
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
  // A bridge whose subscription resolves only when the test says so.
  function slowBridge() {
    const unlisten = vi.fn();
    let handler: ((event: VtEvent<number>) => void) | undefined;
    let resolve: (stop: () => void) => void = () => {};
    const listen = vi.fn((_event: string, h: (event: VtEvent<number>) => void) => {
      handler = h;
      return new Promise<() => void>((r) => (resolve = r));
    });
    installBridge(vi.fn(), listen as VtBridge["listen"]);
    return {
      listen,
      unlisten,
      subscribed: () => resolve(unlisten),
      send: (payload: number) => handler?.({ event: "apple-install-progress", id: 1, payload }),
    };
  }

  it("delivers events and ends the subscription once when unsubscribed", async () => {
    const bridge = slowBridge();
    const handler = vi.fn();
    const pending = listenEvent("apple-install-progress", handler);
    bridge.subscribed();
    const stop = await pending;
    bridge.send(40);
    expect(handler).toHaveBeenCalledWith(expect.objectContaining({ payload: 40 }));
    expect(bridge.listen).toHaveBeenCalledWith("apple-install-progress", expect.any(Function));
    stop();
    expect(bridge.unlisten).toHaveBeenCalledOnce();
  });

  it("an abort before the subscription resolves still ends it, and nothing is delivered", async () => {
    const bridge = slowBridge();
    const handler = vi.fn();
    const leaving = new AbortController();
    const pending = listenEvent("apple-install-progress", handler, leaving.signal);
    leaving.abort();
    bridge.send(10);
    bridge.subscribed();
    await pending;
    expect(bridge.unlisten).toHaveBeenCalledOnce();
    bridge.send(20);
    expect(handler).not.toHaveBeenCalled();
  });

  it("an abort after it resolved unsubscribes like the returned function", async () => {
    const bridge = slowBridge();
    const leaving = new AbortController();
    const pending = listenEvent("apple-install-progress", vi.fn(), leaving.signal);
    bridge.subscribed();
    await pending;
    expect(bridge.unlisten).not.toHaveBeenCalled();
    leaving.abort();
    expect(bridge.unlisten).toHaveBeenCalledOnce();
  });

  it("a failed subscription rejects in the one error shape", async () => {
    installBridge(vi.fn(), vi.fn().mockRejectedValue("invalid args `event`"));
    await expect(listenEvent("bad name", vi.fn())).rejects.toEqual({ code: "HOST", message: "invalid args `event`" });
  });
});

describe("ERROR_CODES", () => {
  it("are the wire texts the backend writes, in its order", () => {
    const source = readFileSync(resolve(__dirname, "../../src/base/error_code.cpp"), "utf8");
    const cases = [...source.matchAll(/case ErrorCode::\w+:\s*return "([A-Z_]+)";/g)].map((m) => m[1]);
    expect(ERROR_CODES).toEqual(cases);
  });
});
