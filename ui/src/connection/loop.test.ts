import { describe, expect, it } from "vitest";

import type { BackendError, ErrorCode } from "../backend";
import {
  initialModel,
  isConnected,
  step,
  type Call,
  type ConnectionKind,
  type Effect,
  type LoopEvent,
  type LoopModel,
  type TimerSetting,
} from "./loop";
import { probeOf, readOf, UDID } from "./testing/fixtures";

const USB = (udid: string) => ({ udid, connectionType: "USB" });

// Feeds events to the loop and answers its calls, as the hook would.
class Loop {
  model: LoopModel = initialModel;
  calls: Call[] = [];
  timers: TimerSetting[] = [];
  private answered = new Set<Call>();

  send(event: LoopEvent): Effect[] {
    const { model, effects } = step(this.model, event);
    this.model = model;
    for (const e of effects) ("timer" in e ? this.timers : this.calls).push(e as never);
    return effects;
  }

  pending(method: Call["method"]): Call {
    const call = [...this.calls].reverse().find((c) => c.method === method && !this.answered.has(c));
    if (!call) throw new Error(`no pending ${method} call`);
    return call;
  }

  reply(method: Call["method"], value: unknown, call = this.pending(method)) {
    this.answered.add(call);
    return this.send({ type: "reply", call, value });
  }

  fail(method: Call["method"], error: BackendError, call = this.pending(method)) {
    this.answered.add(call);
    return this.send({ type: "failure", call, error });
  }

  methods(): string[] {
    return this.calls.map((c) => c.method);
  }

  get k(): ConnectionKind {
    return this.model.state.k;
  }

  // One full pass from enabling up to the given step's reply.
  static upTo(last: "discover" | "probe" | "ready", probe = probeOf()): Loop {
    const loop = new Loop();
    loop.send({ type: "enable" });
    loop.reply("appleSoftware", { state: "running" });
    if (last === "discover") return loop;
    loop.reply("discover", [USB(UDID)]);
    if (last === "probe") return loop;
    loop.reply("probe", probe);
    loop.reply("readLayout", readOf());
    return loop;
  }
}

const err = (code: ErrorCode, message = `${code} message`): BackendError => ({ code, message });

describe("a pass", () => {
  it("walks software, discovery, probe and read, then fetches the rest in the background", () => {
    const loop = Loop.upTo("ready");
    expect(loop.methods()).toEqual([
      "appleSoftware", "discover", "probe", "readLayout", "snapshots", "apps", "icons",
    ]);
    expect(loop.model.state).toEqual({ k: "ready", probe: probeOf(), read: readOf() });
    expect(loop.calls.slice(2)).toMatchObject([
      { udid: UDID }, { udid: UDID }, { deviceRef: "dev-0123456789ab" },
      { snapshotDir: readOf().snapshot.snapshotDir },
      { udid: UDID, snapshotDir: readOf().snapshot.snapshotDir },
    ]);
    expect(loop.model.passRunning).toBe(false);
  });

  it("shows searching on a full pass only", () => {
    const loop = new Loop();
    loop.send({ type: "enable" });
    expect(loop.k).toBe("searching");
    loop.reply("appleSoftware", { state: "missing" });
    loop.send({ type: "repassTick" });
    expect(loop.k).toBe("appleMissing");
    expect(loop.methods()).toEqual(["appleSoftware", "appleSoftware"]);
  });

  it.each<[string, "reply" | "fail", unknown, ConnectionKind]>([
    ["missing", "reply", { state: "missing", system: "windows" }, "appleMissing"],
    ["stopped", "reply", { state: "stopped" }, "appleStopped"],
    ["notStarted", "reply", { state: "notStarted" }, "appleNotStarted"],
    ["running", "reply", { state: "running" }, "searching"],
    ["an unknown state", "reply", { state: "sleeping" }, "searching"],
    ["a rejected check", "fail", err("HOST"), "searching"],
  ])("Apple's software %s", (_name, how, value, k) => {
    const loop = new Loop();
    loop.send({ type: "enable" });
    if (how === "reply") loop.reply("appleSoftware", value);
    else loop.fail("appleSoftware", value as BackendError);
    expect(loop.k).toBe(k);
    expect(loop.methods().includes("discover")).toBe(k === "searching");
  });

  it("names the system the software check reported, also when discovery fails after it", () => {
    const loop = new Loop();
    loop.send({ type: "enable" });
    loop.reply("appleSoftware", { state: "missing", system: "linux" });
    expect(loop.model.state).toEqual({ k: "appleMissing", system: "linux" });
    loop.send({ type: "repassTick" });
    loop.reply("appleSoftware", { state: "running", system: "linux" });
    loop.fail("discover", err("APPLE_SERVICE_UNAVAILABLE"));
    expect(loop.model.state).toEqual({ k: "appleStopped", system: "linux" });
  });

  it.each<[string, unknown, ConnectionKind, string | null]>([
    ["two USB phones and a Network one: the first USB in the reply's order",
      [{ udid: "net", connectionType: "Network" }, USB("first"), USB("second")], "searching", "first"],
    ["only a Network phone", [{ udid: "net", connectionType: "Network" }], "none", null],
    ["nothing", [], "none", null],
  ])("discovery with %s", (_name, devices, k, probed) => {
    const loop = Loop.upTo("discover");
    loop.reply("discover", devices);
    expect(loop.k).toBe(k);
    expect(loop.calls.find((c) => c.method === "probe")).toEqual(
      probed === null ? undefined : { method: "probe", pass: 1, udid: probed },
    );
  });

  it("stops at an untrusted phone with its probe", () => {
    const loop = Loop.upTo("probe");
    const probe = probeOf({ paired: false, readiness: "untrusted" });
    loop.reply("probe", probe);
    expect(loop.model.state).toEqual({ k: "untrusted", probe });
    expect(loop.methods()).not.toContain("readLayout");
  });

  // The error step decides by code whichever step failed.
  const failures: [ErrorCode, ConnectionKind][] = [
    ["DISCONNECTED", "none"],
    ["APPLE_SERVICE_UNAVAILABLE", "appleStopped"],
    ["DEVICE_LOCKED", "error"],
    ["TIMEOUT", "error"],
    ["BUSY", "error"],
    ["TRUST_REQUIRED", "error"],
    ["AUTH_REQUIRED", "error"],
    ["INCOMPLETE_READ", "error"],
    // A code from a newer backend than this page.
    ["SOMETHING_NEW" as ErrorCode, "error"],
  ];
  it.each(
    (["discover", "probe", "readLayout"] as const).flatMap((method) =>
      failures.map(([code, k]) => [method, code, k] as const),
    ),
  )("%s failing with %s gives %s", (method, code, k) => {
    const loop = method === "discover" ? Loop.upTo("discover") : Loop.upTo("probe");
    if (method === "readLayout") loop.reply("probe", probeOf());
    loop.fail(method, err(code));
    expect(loop.model.state).toEqual(k === "error" ? { k, error: err(code) } : { k });
    expect(loop.model.passRunning).toBe(false);
  });
});

describe("what starts a pass", () => {
  it("runs one pass at a time: a second Try again while one runs does nothing", () => {
    const loop = Loop.upTo("probe");
    loop.fail("probe", err("DEVICE_LOCKED"));
    loop.send({ type: "refresh" });
    loop.send({ type: "refresh" });
    expect(loop.methods().filter((m) => m === "appleSoftware")).toHaveLength(2);
  });

  it("sets the re-pass timer per state, and keeps it through a quiet pass that ends where it began", () => {
    const loop = new Loop();
    loop.send({ type: "enable" });
    loop.reply("appleSoftware", { state: "missing" });
    expect(loop.timers).toEqual([
      { timer: "repass", everyMs: null }, { timer: "presence", everyMs: null }, // searching
      { timer: "repass", everyMs: 4000 }, { timer: "presence", everyMs: null }, // appleMissing
    ]);
    loop.send({ type: "repassTick" });
    loop.reply("appleSoftware", { state: "missing" });
    expect(loop.timers).toHaveLength(4);
    loop.send({ type: "repassTick" });
    loop.reply("appleSoftware", { state: "running" });
    loop.reply("discover", []);
    expect(loop.timers.slice(4)).toEqual([{ timer: "repass", everyMs: 3000 }, { timer: "presence", everyMs: null }]);
  });

  it.each<[ConnectionKind, () => Loop, number | null, number | null]>([
    ["untrusted", () => { const l = Loop.upTo("probe"); l.reply("probe", probeOf({ paired: false })); return l; }, null, null],
    ["error", () => { const l = Loop.upTo("probe"); l.fail("probe", err("BUSY")); return l; }, null, null],
    ["none", () => { const l = Loop.upTo("discover"); l.reply("discover", []); return l; }, 3000, null],
    ["appleStopped", () => { const l = Loop.upTo("discover"); l.fail("discover", err("APPLE_SERVICE_UNAVAILABLE")); return l; }, 4000, null],
    ["ready", () => Loop.upTo("ready"), null, 4000],
  ])("%s: re-pass every %s ms, presence check every %s ms", (k, reach, repass, presence) => {
    const loop = reach();
    expect(loop.k).toBe(k);
    expect(loop.timers.slice(-2)).toEqual([{ timer: "repass", everyMs: repass }, { timer: "presence", everyMs: presence }]);
    loop.send({ type: "repassTick" });
    expect(loop.model.passRunning).toBe(repass !== null);
  });
});

describe("presence checks", () => {
  function readyAndChecking(): Loop {
    const loop = Loop.upTo("ready");
    loop.send({ type: "presenceTick" });
    return loop;
  }

  it("turn connected off when the phone is gone and on again when it is back, without a new read", () => {
    const loop = readyAndChecking();
    loop.reply("presence", [USB("someone-else"), { udid: UDID, connectionType: "Network" }]);
    expect(isConnected(loop.model)).toBe(false);
    loop.send({ type: "presenceTick" });
    loop.reply("presence", [USB(UDID)]);
    expect(isConnected(loop.model)).toBe(true);
    expect(loop.methods().filter((m) => m === "readLayout")).toHaveLength(1);
    expect(loop.k).toBe("ready");
  });

  it("run one at a time, and a failing check changes nothing", () => {
    const loop = readyAndChecking();
    loop.send({ type: "presenceTick" });
    expect(loop.methods().filter((m) => m === "presence")).toHaveLength(1);
    loop.fail("presence", err("TIMEOUT"));
    expect(isConnected(loop.model)).toBe(true);
    loop.send({ type: "presenceTick" });
    expect(loop.methods().filter((m) => m === "presence")).toHaveLength(2);
  });

  it("are skipped while a pass runs", () => {
    const loop = Loop.upTo("ready");
    loop.send({ type: "refresh" });
    loop.send({ type: "presenceTick" });
    expect(loop.methods()).not.toContain("presence");
  });

  it("drop an answer sent before a pass began, so a stale absence cannot mark the new read", () => {
    const loop = readyAndChecking();
    const stale = loop.pending("presence");
    loop.send({ type: "refresh" });
    loop.reply("appleSoftware", { state: "running" });
    loop.reply("discover", [USB(UDID)]);
    loop.reply("probe", probeOf());
    loop.reply("readLayout", readOf("/data/s2"));
    loop.reply("presence", [], stale);
    expect(loop.k).toBe("ready");
    expect(isConnected(loop.model)).toBe(true);
    loop.send({ type: "presenceTick" });
    expect(loop.methods().filter((m) => m === "presence")).toHaveLength(2);
  });

  it("a read after a lost phone marks it present again", () => {
    const loop = readyAndChecking();
    loop.reply("presence", []);
    loop.send({ type: "refresh" });
    for (const [method, value] of [["appleSoftware", { state: "running" }], ["discover", [USB(UDID)]], ["probe", probeOf()]] as const) {
      loop.reply(method, value);
    }
    expect(isConnected(loop.model)).toBe(true); // "reading": only a ready phone can be missing
    loop.reply("readLayout", readOf());
    expect(loop.model.phonePresent).toBe(true);
    expect(isConnected(loop.model)).toBe(true);
  });
});

describe("background requests", () => {
  it("replace their fields when they answer and fall back when they fail", () => {
    const loop = Loop.upTo("ready");
    loop.reply("icons", { "com.example.a": "iVBOR" });
    loop.reply("snapshots", [{ snapshotDir: "/s", readable: false }]);
    loop.reply("apps", []);
    expect(loop.model).toMatchObject({
      icons: { "com.example.a": "data:image/png;base64,iVBOR" },
      snapshots: [{ snapshotDir: "/s", readable: false }],
      installed: [],
    });
    loop.send({ type: "refresh" });
    loop.reply("appleSoftware", { state: "running" });
    loop.reply("discover", [USB(UDID)]);
    loop.reply("probe", probeOf());
    loop.reply("readLayout", readOf());
    loop.fail("icons", err("TIMEOUT"));
    loop.fail("snapshots", err("SNAPSHOT_FAILED"));
    loop.fail("apps", err("SNAPSHOT_FAILED"));
    expect(loop.model).toMatchObject({
      icons: { "com.example.a": "data:image/png;base64,iVBOR" },
      snapshots: [],
      installed: null,
    });
  });
});

describe("enabling", () => {
  it("stays idle and calls nothing while disabled", () => {
    const loop = new Loop();
    for (const type of ["disable", "refresh", "repassTick", "presenceTick"] as const) loop.send({ type });
    expect(loop.k).toBe("idle");
    expect(loop.calls).toEqual([]);
  });

  it("starts one pass; enabling again only sets the timers again", () => {
    const loop = new Loop();
    loop.send({ type: "enable" });
    loop.reply("appleSoftware", { state: "stopped" });
    expect(loop.send({ type: "enable" })).toEqual([
      { timer: "repass", everyMs: 4000 }, { timer: "presence", everyMs: null },
    ]);
    expect(loop.methods()).toEqual(["appleSoftware"]);
  });

  it("drops the answers of a pass that was under way when the loop was disabled", () => {
    const loop = Loop.upTo("probe");
    loop.send({ type: "disable" });
    loop.reply("probe", probeOf());
    expect(loop.k).toBe("searching");
    expect(loop.methods()).not.toContain("readLayout");
  });
});
