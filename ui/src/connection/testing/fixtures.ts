// A phone as the backend describes it, for the connection tests.
import type { CaptureReply, DeviceInfo } from "../../backend";

export const UDID = "00008110000A1B2C3D4E5F60";

export function probeOf(changes: Partial<DeviceInfo> = {}): DeviceInfo {
  return {
    udid: UDID,
    paired: true,
    productType: "iPhone15,2",
    productVersion: "18.1",
    buildVersion: "22B83",
    deviceClass: "iPhone",
    deviceName: "Ada's iPhone",
    passwordProtected: true,
    readiness: "ready",
    writeSupport: "validated",
    ...changes,
  };
}

export function readOf(snapshotDir = "/data/devices/dev-1/snapshots/s1"): CaptureReply {
  return {
    snapshot: { snapshotDir, rawSha256: "ab", files: {} },
    deviceRef: "dev-0123456789ab",
    observedAt: "2026-01-01T10:00:00Z",
    device: {},
    fidelity: {},
    summary: { dock: [], pages: [[]] },
    metrics: null,
    inventoryCount: 0,
  };
}
