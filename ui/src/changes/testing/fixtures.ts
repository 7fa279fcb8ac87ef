// Plans, results and replies held back until the test lets them go, for the change dialogs.
import type {
  ApplyResult,
  LayoutDifference,
  PlanReport,
  RestorePreview,
  UninstallPreview,
  UninstallResult,
} from "../../backend";
import type { PlanPreview } from "../review_rules";

export interface Pending<T> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (reason: unknown) => void;
}

export function pending<T>(): Pending<T> {
  let resolve: (value: T) => void = () => {};
  let reject: (reason: unknown) => void = () => {};
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

export const BASELINE = "/data/devices/dev-1/snapshots/20260101T100000Z_read";

export function planOf(report: Partial<PlanReport> = {}, extra: Partial<PlanPreview> = {}): PlanPreview {
  return {
    baselineSnapshot: BASELINE,
    planToken: "tok-1",
    unchanged: false,
    report: { changes: { moveWithinPage: [] }, blocked: [], experimental: [], unvalidated: [], ...report },
    ...extra,
  };
}

export function restorePlanOf(extra: Partial<RestorePreview> = {}): RestorePreview {
  const empty = { dock: [], pages: [[]] };
  return {
    ...planOf({ changes: {} }),
    preview: [],
    layouts: { current: empty, target: empty },
    leftOut: [],
    addedAtEnd: [],
    replaced: [],
    toLibrary: [],
    ...extra,
  };
}

export function differences(count: number, before = "Notes", after = "Maps"): LayoutDifference[] {
  return Array.from({ length: count }, (_, index) => ({ container: 1, index, before, after }));
}

export function resultOf(outcome: string, differenceFromTarget: LayoutDifference[] = []): ApplyResult {
  return {
    outcome: outcome as ApplyResult["outcome"],
    journal: "/data/devices/dev-1/journal/j.json",
    observations: [],
    send: {},
    differenceFromTarget,
  };
}

export function uninstallPlanOf(names: readonly string[]): UninstallPreview {
  return { apps: names.map((name, index) => ({ bundleId: `com.example.app${index}`, name })), planToken: "tok-u" };
}

export function uninstallResultOf(outcome: string, statuses: readonly string[]): UninstallResult {
  return {
    apps: statuses.map((status, index) => ({
      bundleId: `com.example.app${index}`,
      name: `App ${index}`,
      status: status as UninstallResult["apps"][number]["status"],
    })),
    journal: "/data/devices/dev-1/journal/u.json",
    outcome: outcome as UninstallResult["outcome"],
    postSnapshot: null,
  };
}

export function appNames(count: number): string[] {
  return Array.from({ length: count }, (_, index) => `App ${index}`);
}
