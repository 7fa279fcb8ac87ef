// The connection loop as pure steps: the loop's model and one event in, the next model and
// the effects to carry out (backend calls, timers to set) out. It walks the prerequisites in
// a fixed order — Apple's software, a USB phone, trust, a fresh read — one pass at a time,
// repeats the pass on a timer while it waits for the user, and once the phone is read keeps
// checking that it is still plugged in. `useDeviceConnection` runs it with real timers.
import type {
  AppleSoftwareStatus,
  AppSummary,
  BackendError,
  CaptureReply,
  DeviceInfo,
  DiscoveredDevice,
  HostSystem,
  IconMap,
  SnapshotSummary,
} from "../backend";

export type ConnectionState =
  | { k: "idle" }
  | { k: "searching" }
  // `system` names the software to install or start; absent, it is Windows'.
  | { k: "appleMissing"; system?: HostSystem | undefined }
  | { k: "appleStopped"; system?: HostSystem | undefined }
  | { k: "appleNotStarted" }
  | { k: "none" }
  | { k: "untrusted"; probe: DeviceInfo }
  | { k: "reading"; probe: DeviceInfo }
  | { k: "ready"; probe: DeviceInfo; read: CaptureReply }
  | { k: "error"; error: BackendError };

export type ConnectionKind = ConnectionState["k"];

// The states that wait for the user to fix something, and how often a quiet pass looks again.
export const REPASS_INTERVAL_MS: Partial<Record<ConnectionKind, number>> = {
  appleMissing: 4000,
  appleStopped: 4000,
  appleNotStarted: 4000,
  none: 3000,
};

export const PRESENCE_CHECK_INTERVAL_MS = 4000;

export const ICON_URL_PREFIX = "data:image/png;base64,";

export interface LoopModel {
  enabled: boolean;
  state: ConnectionState;
  icons: Record<string, string>;
  snapshots: SnapshotSummary[] | null;
  installed: AppSummary[] | null;
  phonePresent: boolean;
  passRunning: boolean;
  // Counts the passes begun (and disabling); a pass's answers, and a presence check's, count
  // only while this is still the number they were sent under.
  pass: number;
  presencePending: boolean;
  // As the last check of Apple's software reported it.
  system?: HostSystem | undefined;
}

export type Call =
  | { method: "appleSoftware"; pass: number }
  | { method: "discover"; pass: number }
  | { method: "probe"; pass: number; udid: string }
  | { method: "readLayout"; pass: number; udid: string }
  | { method: "snapshots"; deviceRef: string }
  | { method: "apps"; snapshotDir: string }
  | { method: "icons"; udid: string; snapshotDir: string }
  | { method: "presence"; pass: number };

export interface TimerSetting {
  timer: "repass" | "presence";
  everyMs: number | null; // null stops it
}

export type Effect = Call | TimerSetting;

export type LoopEvent =
  | { type: "enable" }
  | { type: "disable" }
  | { type: "refresh" }
  | { type: "repassTick" }
  | { type: "presenceTick" }
  | { type: "reply"; call: Call; value: unknown }
  | { type: "failure"; call: Call; error: BackendError };

export interface Step {
  model: LoopModel;
  effects: Effect[];
}

export const initialModel: LoopModel = {
  enabled: false,
  state: { k: "idle" },
  icons: {},
  snapshots: null,
  installed: null,
  phonePresent: true,
  passRunning: false,
  pass: 0,
  presencePending: false,
};

// connected is false only while a read phone is missing from the last presence check.
export function isConnected(model: LoopModel): boolean {
  return !(model.state.k === "ready" && !model.phonePresent);
}

export function timersFor(k: ConnectionKind): TimerSetting[] {
  return [
    { timer: "repass", everyMs: REPASS_INTERVAL_MS[k] ?? null },
    { timer: "presence", everyMs: k === "ready" ? PRESENCE_CHECK_INTERVAL_MS : null },
  ];
}

// Replaces the state record; the timers follow only a change of kind, so a quiet pass that
// ends where it began keeps its rhythm.
function withState(model: LoopModel, state: ConnectionState, effects: Effect[] = []): Step {
  const changed = state.k !== model.state.k;
  return { model: { ...model, state }, effects: changed ? [...effects, ...timersFor(state.k)] : effects };
}

function endPass(model: LoopModel, state: ConnectionState, effects: Effect[] = []): Step {
  return withState({ ...model, passRunning: false }, state, effects);
}

function startPass(model: LoopModel, quiet: boolean): Step {
  if (!model.enabled || model.passRunning) return { model, effects: [] };
  const pass = model.pass + 1;
  const started = { ...model, passRunning: true, pass };
  const call: Call = { method: "appleSoftware", pass };
  return quiet ? { model: started, effects: [call] } : withState(started, { k: "searching" }, [call]);
}

// Where a failed discovery, probe or read leaves the loop.
export function stateAfterFailure(error: BackendError, system?: HostSystem): ConnectionState {
  switch (error.code) {
    case "DISCONNECTED":
      return { k: "none" };
    case "APPLE_SERVICE_UNAVAILABLE":
      return { k: "appleStopped", system };
    default:
      return { k: "error", error };
  }
}

function afterSoftware(before: LoopModel, answer: AppleSoftwareStatus | null): Step {
  const model = answer ? { ...before, system: answer.system } : before;
  const { system } = model;
  switch (answer?.state) {
    case "missing":
      return endPass(model, { k: "appleMissing", system });
    case "stopped":
      return endPass(model, { k: "appleStopped", system });
    case "notStarted":
      return endPass(model, { k: "appleNotStarted" });
    default:
      return { model, effects: [{ method: "discover", pass: model.pass }] };
  }
}

function firstUsbPhone(devices: unknown): DiscoveredDevice | undefined {
  if (!Array.isArray(devices)) return undefined;
  return (devices as DiscoveredDevice[]).find((d) => d?.connectionType === "USB");
}

function passReply(model: LoopModel, call: PassCall, value: unknown): Step {
  switch (call.method) {
    case "appleSoftware":
      return afterSoftware(model, value as AppleSoftwareStatus);
    case "discover": {
      const phone = firstUsbPhone(value);
      if (!phone) return endPass(model, { k: "none" });
      return { model, effects: [{ method: "probe", pass: model.pass, udid: phone.udid }] };
    }
    case "probe": {
      const probe = value as DeviceInfo;
      if (!probe.paired) return endPass(model, { k: "untrusted", probe });
      return withState(model, { k: "reading", probe }, [
        { method: "readLayout", pass: model.pass, udid: call.udid },
      ]);
    }
    case "readLayout": {
      if (model.state.k !== "reading") return { model, effects: [] };
      const read = value as CaptureReply;
      const snapshotDir = read.snapshot.snapshotDir;
      return endPass({ ...model, phonePresent: true }, { k: "ready", probe: model.state.probe, read }, [
        { method: "snapshots", deviceRef: read.deviceRef },
        { method: "apps", snapshotDir },
        { method: "icons", udid: call.udid, snapshotDir },
      ]);
    }
  }
}

function passFailure(model: LoopModel, call: PassCall, error: BackendError): Step {
  // Not knowing about Apple's software must never stop the loop: discovery tells.
  if (call.method === "appleSoftware") return afterSoftware(model, null);
  return endPass(model, stateAfterFailure(error, model.system));
}

type PassCall = Extract<Call, { method: "appleSoftware" | "discover" | "probe" | "readLayout" }>;

function isPassCall(call: Call): call is PassCall {
  return ["appleSoftware", "discover", "probe", "readLayout"].includes(call.method);
}

function iconUrls(icons: IconMap): Record<string, string> {
  const urls: Record<string, string> = {};
  for (const [id, base64] of Object.entries(icons)) urls[id] = ICON_URL_PREFIX + base64;
  return urls;
}

function backgroundAnswer(model: LoopModel, call: Call, ok: boolean, value: unknown): LoopModel {
  switch (call.method) {
    case "snapshots":
      return { ...model, snapshots: ok ? (value as SnapshotSummary[]) : [] };
    case "apps":
      return { ...model, installed: ok ? (value as AppSummary[]) : null };
    case "icons":
      return ok ? { ...model, icons: iconUrls(value as IconMap) } : model;
    default:
      return model;
  }
}

function presenceAnswer(
  model: LoopModel,
  call: Extract<Call, { method: "presence" }>,
  ok: boolean,
  value: unknown,
): LoopModel {
  const settled = { ...model, presencePending: false };
  // A pass that began after the check was sent knows better than the check.
  if (!ok || call.pass !== model.pass || model.state.k !== "ready") {
    return settled;
  }
  const udid = model.state.probe.udid;
  const present =
    Array.isArray(value) &&
    (value as DiscoveredDevice[]).some((d) => d?.udid === udid && d?.connectionType === "USB");
  return { ...settled, phonePresent: present };
}

function answer(model: LoopModel, event: Extract<LoopEvent, { type: "reply" | "failure" }>): Step {
  const { call } = event;
  const ok = event.type === "reply";
  const value = ok ? event.value : undefined;
  if (call.method === "presence") return { model: presenceAnswer(model, call, ok, value), effects: [] };
  if (!isPassCall(call)) return { model: backgroundAnswer(model, call, ok, value), effects: [] };
  if (!model.passRunning || call.pass !== model.pass) return { model, effects: [] };
  return ok ? passReply(model, call, value) : passFailure(model, call, event.error);
}

export function step(model: LoopModel, event: LoopEvent): Step {
  if (event.type === "enable") {
    // Already running (a view that was set up again): only its timers need setting again.
    if (model.enabled) return { model, effects: timersFor(model.state.k) };
    return startPass({ ...model, enabled: true }, false);
  }
  if (!model.enabled) return { model, effects: [] };
  switch (event.type) {
    case "disable":
      return {
        model: { ...model, enabled: false, passRunning: false, presencePending: false, pass: model.pass + 1 },
        effects: timersFor("idle"),
      };
    case "refresh":
      return startPass(model, false);
    case "repassTick":
      return REPASS_INTERVAL_MS[model.state.k] === undefined ? { model, effects: [] } : startPass(model, true);
    case "presenceTick":
      if (model.state.k !== "ready" || model.passRunning || model.presencePending) return { model, effects: [] };
      return { model: { ...model, presencePending: true }, effects: [{ method: "presence", pass: model.pass }] };
    case "reply":
    case "failure":
      return answer(model, event);
  }
}
