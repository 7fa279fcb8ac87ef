// The page's one way to the backend: one method per command, every reply typed, and every
// failure brought into one shape, {code, message}.
import type { Arrangement } from "./model/draft";

/** The codes a failure carries, as the backend writes them (its list is
 * src/base/error_code.cpp), so that a misspelt code is a type error. */
export const ERROR_CODES = [
  "APPLE_DEVICES_NOT_FOUND",
  "APPLE_SERVICE_UNAVAILABLE",
  "APP_NOT_INSTALLED",
  "AUTH_FAILED",
  "AUTH_NOT_CONFIGURED",
  "AUTH_REQUIRED",
  "BUSY",
  "CONFLICT",
  "DEVICE_LOCKED",
  "DISCONNECTED",
  "EMAIL_NOT_CONFIRMED",
  "HOST",
  "INCOMPLETE_READ",
  "INSTALL_FAILED",
  "INVALID_CREDENTIALS",
  "NETWORK",
  "OUTCOME_UNKNOWN",
  "RESTORE_ITEMS_DIFFER",
  "RESTORE_REFUSED",
  "SAVED_LOGIN_INVALID",
  "SNAPSHOT_FAILED",
  "TIMEOUT",
  "TRUST_REQUIRED",
  "UNSUPPORTED",
  "UPDATE_FAILED",
  "USB",
  "WINGET_MISSING",
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

export interface BackendError {
  code: ErrorCode;
  message: string;
}

// True inside the desktop shell, false in a plain browser.
export function isDesktop(): boolean {
  return window.__VT__ !== undefined;
}

function bridge(): VtBridge {
  const found = window.__VT__;
  if (!found) throw { code: "HOST", message: "Not running inside the desktop app" };
  return found;
}

// Any rejection as the one error shape the screens handle.
export function toBackendError(rejection: unknown): BackendError {
  if (rejection && typeof rejection === "object" && "code" in rejection) {
    return rejection as BackendError;
  }
  return { code: "HOST", message: String(rejection) };
}

export async function callBackend<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await bridge().invoke(name, args)) as T;
  } catch (rejection) {
    throw toBackendError(rejection);
  }
}

// Subscribes to a backend event; resolves with the function that unsubscribes. Aborting
// `signal` unsubscribes too, and also works while the subscription is still being set up:
// a screen that leaves before the subscription resolved is never called afterwards, and
// the subscription is ended as soon as it exists.
export async function listenEvent<T>(
  event: string,
  handler: (event: VtEvent<T>) => void,
  signal?: AbortSignal,
): Promise<() => void> {
  const deliver = (received: VtEvent<T>) => {
    if (!signal?.aborted) handler(received);
  };
  if (signal?.aborted) return () => {};
  let stop: () => void;
  try {
    stop = await bridge().listen<T>(event, deliver);
  } catch (rejection) {
    throw toBackendError(rejection);
  }
  if (signal?.aborted) {
    stop();
    return () => {};
  }
  signal?.addEventListener("abort", () => stop(), { once: true });
  return stop;
}

// Replies, as the commands give them.

export interface AuthState {
  configured: boolean;
  signedIn: boolean;
  email?: string;
}

export interface SignUpReply {
  confirmationRequired: boolean;
}

export interface UpdateOffer {
  version: string;
  notes: string | null;
}

export type SitePage = "home" | "support" | "privacy" | "refunds" | "terms";

/** The system the program runs on, whose own software the screens name. */
export type HostSystem = "windows" | "linux";

export interface AppleSoftwareStatus {
  state: "running" | "stopped" | "notStarted" | "missing";
  system: HostSystem;
}

export interface DiscoveredDevice {
  udid: string;
  connectionType: string;
}

export type WriteSupport = "validated" | "unknown" | "blocked";

export interface DeviceInfo {
  udid: string;
  paired: boolean;
  productType: string | null;
  productVersion: string | null;
  buildVersion: string | null;
  deviceClass: string | null;
  deviceName: string | null;
  passwordProtected: boolean | null;
  supervision?: unknown;
  readiness: "ready" | "untrusted";
  writeSupport: WriteSupport;
}

export interface LayoutItem {
  id: string;
  kind: "app" | "folder" | "webclip" | "widget" | "unknown";
  name: string | null;
  bundleId: string | null;
  span?: [number, number];
  folderPages?: LayoutItem[][];
  containerBundleId?: string;
  stack?: boolean;
}

export interface LayoutSummary {
  dock: LayoutItem[];
  pages: LayoutItem[][];
}

// The phone's icon metrics as it gives them; a value may be missing or of another type.
export type IconMetrics = Record<string, unknown>;

export interface CaptureReply {
  snapshot: { snapshotDir: string; rawSha256: string; files: Record<string, string> };
  deviceRef: string;
  observedAt: string;
  device: Record<string, unknown>;
  fidelity: unknown;
  summary: LayoutSummary;
  metrics: IconMetrics | null;
  inventoryCount: number;
}

// Icon id to the padded standard Base64 of its PNG file.
export type IconMap = Record<string, string>;

export type SnapshotSummary =
  | {
      snapshotDir: string;
      readable: true;
      label: string;
      observedAt: string;
      device: { BuildVersion?: string; ProductType?: string; ProductVersion?: string };
      helperVersion: string;
    }
  | { snapshotDir: string; readable: false };

export interface AppSummary {
  bundleId: string;
  deletable: boolean;
  name: string;
  offloaded: boolean;
  onHomeScreen: boolean;
  type: unknown;
}

// One position at which two layouts differ; each side is the item's short text, or null
// where that side has nothing.
export interface LayoutDifference {
  after: string | null;
  before: string | null;
  container: number;
  index: number;
}

export interface PlanReport {
  // Change kind to its details; only the keys are shown.
  changes: Record<string, unknown>;
  blocked: string[];
  experimental: string[];
  unvalidated: string[];
}

// A prepared layout change. planToken is "" when nothing would change.
export interface ApplyPreview {
  baselineSnapshot: string;
  planToken: string;
  report: PlanReport;
  unchanged: boolean;
}

export interface RestorePreview extends ApplyPreview {
  preview: LayoutDifference[];
  layouts: { current: LayoutSummary; target: LayoutSummary };
  leftOut: string[];
  addedAtEnd: string[];
  replaced: string[];
  toLibrary: string[];
}

export type ApplyOutcome = "verified" | "unchanged" | "mismatch" | "outcomeUnknown";

export interface ApplyResult {
  outcome: ApplyOutcome;
  journal: string;
  observations: unknown[];
  send: Record<string, unknown>;
  postSnapshot?: string;
  differenceFromTarget?: LayoutDifference[];
}

export interface UninstallPreview {
  apps: { bundleId: string; name: string }[];
  planToken: string;
}

export type UninstallStatus = "deleted" | "stillInstalled" | "notInstalled" | "notEligible" | "notAttempted" | "unknown";

export interface UninstallAppResult {
  bundleId: string;
  name: unknown;
  status: UninstallStatus;
  error?: string;
  message?: string;
  reason?: string;
}

export type UninstallOutcome = "verified" | "partial" | "outcomeUnknown";

export interface UninstallResult {
  apps: UninstallAppResult[];
  journal: string;
  outcome: UninstallOutcome;
  postSnapshot: string | null;
}

export const backend = {
  authState: () => callBackend<AuthState>("auth_state"),
  signIn: (email: string, password: string, remember: boolean) =>
    callBackend<AuthState>("auth_sign_in", { email, password, remember }),
  savedLogin: () => callBackend<string | null>("auth_saved_login"),
  signUp: (email: string, password: string) =>
    callBackend<SignUpReply>("auth_sign_up", { email, password }),
  signOut: () => callBackend<AuthState>("auth_sign_out"),
  requestPasswordReset: (email: string) =>
    callBackend<null>("auth_request_password_reset", { email }),
  resendConfirmation: (email: string) => callBackend<null>("auth_resend_confirmation", { email }),
  updateCheck: () => callBackend<UpdateOffer | null>("update_check"),
  updateInstall: () => callBackend<null>("update_install"),
  appVersion: () => callBackend<string>("app_version"),
  openSitePage: (page: SitePage) => callBackend<null>("open_site_page", { page }),
  appleSoftware: () => callBackend<AppleSoftwareStatus>("apple_software_status"),
  openAppleDevicesStore: () => callBackend<null>("open_apple_devices_store"),
  installAppleDevices: () => callBackend<null>("install_apple_devices"),
  openAppleDevices: () => callBackend<null>("open_apple_devices"),
  discover: () => callBackend<DiscoveredDevice[]>("device_discover"),
  probe: (udid: string) => callBackend<DeviceInfo>("device_probe", { udid }),
  readLayout: (udid: string) => callBackend<CaptureReply>("device_read_layout", { udid }),
  icons: (udid: string, snapshotDir: string) =>
    callBackend<IconMap>("device_icons", { udid, snapshotDir }),
  snapshots: (deviceRef: string) => callBackend<SnapshotSummary[]>("device_snapshots", { deviceRef }),
  apps: (snapshotDir: string) => callBackend<AppSummary[]>("device_apps", { snapshotDir }),
  notifyWhenSupported: (udid: string) => callBackend<null>("compat_notify", { udid }),
  prepareApply: (udid: string, snapshotDir: string, arrangement: Arrangement) =>
    callBackend<ApplyPreview>("device_prepare_apply", { udid, snapshotDir, arrangement }),
  prepareRestore: (udid: string, snapshotDir: string) =>
    callBackend<RestorePreview>("device_prepare_restore", { udid, snapshotDir }),
  prepareUninstall: (udid: string, snapshotDir: string, bundleIds: readonly string[]) =>
    callBackend<UninstallPreview>("device_prepare_uninstall", { udid, snapshotDir, bundleIds }),
  commitApply: (planToken: string, acknowledgeExperimental: boolean) =>
    callBackend<ApplyResult>("device_commit_apply", { planToken, acknowledgeExperimental }),
  commitUninstall: (planToken: string, acknowledgeDataLoss: boolean) =>
    callBackend<UninstallResult>("device_commit_uninstall", { planToken, acknowledgeDataLoss }),
};

// The page's own local-storage keys; nothing else is stored by the page.
export const STORAGE_KEYS = {
  lastEmail: "vellumtide.lastEmail",
  panelWidths: "qel.panelWidths",
} as const;
