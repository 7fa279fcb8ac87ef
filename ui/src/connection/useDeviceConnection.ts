// The connection loop as a view model: runs the pure loop of ./loop with real timers and the
// backend, and publishes what the screens read. Replies that arrive after the view has gone
// change nothing.
import { useCallback, useEffect, useRef, useSyncExternalStore } from "react";

import { backend, type AppSummary, type BackendError, type SnapshotSummary } from "../backend";
import {
  initialModel,
  isConnected,
  step,
  type Call,
  type ConnectionState,
  type LoopEvent,
  type LoopModel,
  type TimerSetting,
} from "./loop";

export type ConnectionBackend = Pick<
  typeof backend,
  "appleSoftware" | "discover" | "probe" | "readLayout" | "snapshots" | "apps" | "icons"
>;

export interface DeviceConnection {
  state: ConnectionState;
  icons: Record<string, string>;
  snapshots: SnapshotSummary[] | null;
  installed: AppSummary[] | null;
  connected: boolean;
  refresh: () => void;
}

type ConnectionView = Omit<DeviceConnection, "refresh">;

function request(api: ConnectionBackend, call: Call): Promise<unknown> {
  switch (call.method) {
    case "appleSoftware":
      return api.appleSoftware();
    case "discover":
    case "presence":
      return api.discover();
    case "probe":
      return api.probe(call.udid);
    case "readLayout":
      return api.readLayout(call.udid);
    case "snapshots":
      return api.snapshots(call.deviceRef);
    case "apps":
      return api.apps(call.snapshotDir);
    case "icons":
      return api.icons(call.udid, call.snapshotDir);
  }
}

function asBackendError(rejection: unknown): BackendError {
  if (rejection && typeof rejection === "object" && "code" in rejection && "message" in rejection) {
    return rejection as BackendError;
  }
  return { code: "HOST", message: String(rejection) };
}

function viewOf(model: LoopModel): ConnectionView {
  const { state, icons, snapshots, installed } = model;
  return { state, icons, snapshots, installed, connected: isConnected(model) };
}

function sameView(a: ConnectionView, b: ConnectionView): boolean {
  return (
    a.state === b.state &&
    a.icons === b.icons &&
    a.snapshots === b.snapshots &&
    a.installed === b.installed &&
    a.connected === b.connected
  );
}

// Holds the loop's model between events. Detached, it has no timers and ignores every event,
// so a view that has gone never hears of its replies again.
export class ConnectionDriver {
  private model: LoopModel = initialModel;
  private view: ConnectionView = viewOf(initialModel);
  private live = false;
  private readonly timers = new Map<TimerSetting["timer"], ReturnType<typeof setInterval>>();
  private readonly listeners = new Set<() => void>();

  constructor(private readonly api: ConnectionBackend) {}

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getView = () => this.view;

  attach() {
    this.live = true;
  }

  detach() {
    this.live = false;
    for (const handle of this.timers.values()) clearInterval(handle);
    this.timers.clear();
  }

  dispatch = (event: LoopEvent) => {
    if (!this.live) return;
    const { model, effects } = step(this.model, event);
    this.model = model;
    for (const effect of effects) {
      if ("timer" in effect) this.setTimer(effect);
      else this.run(effect);
    }
    const view = viewOf(model);
    if (sameView(view, this.view)) return;
    this.view = view;
    for (const listener of this.listeners) listener();
  };

  private run(call: Call) {
    request(this.api, call).then(
      (value) => this.dispatch({ type: "reply", call, value }),
      (rejection: unknown) => this.dispatch({ type: "failure", call, error: asBackendError(rejection) }),
    );
  }

  private setTimer({ timer, everyMs }: TimerSetting) {
    const old = this.timers.get(timer);
    if (old !== undefined) clearInterval(old);
    this.timers.delete(timer);
    if (everyMs === null) return;
    const tick: LoopEvent = { type: timer === "repass" ? "repassTick" : "presenceTick" };
    this.timers.set(timer, setInterval(() => this.dispatch(tick), everyMs));
  }
}

// enabled: false in demo mode, where the loop stays "idle" and calls nothing.
export function useDeviceConnection(enabled: boolean, api: ConnectionBackend = backend): DeviceConnection {
  const driverRef = useRef<ConnectionDriver | null>(null);
  driverRef.current ??= new ConnectionDriver(api);
  const driver = driverRef.current;
  const view = useSyncExternalStore(driver.subscribe, driver.getView);

  useEffect(() => {
    driver.attach();
    driver.dispatch({ type: enabled ? "enable" : "disable" });
    return () => driver.detach();
  }, [driver, enabled]);

  const refresh = useCallback(() => driver.dispatch({ type: "refresh" }), [driver]);
  return { ...view, refresh };
}
