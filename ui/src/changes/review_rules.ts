// What the review dialog says about a plan and its outcome, apart from the screen.
import type { ApplyPreview, BackendError, ErrorCode, LayoutDifference, RestorePreview } from "../backend";

/** The user's words for each change kind of an arrangement or a restore. */
export const CHANGE_KIND_LABELS: Readonly<Record<string, string>> = {
  moveWithinPage: "Rearrange icons within a page",
  moveWithinDock: "Rearrange icons in the Dock",
  moveWithinFolder: "Rearrange icons inside folders",
  moveIntoDock: "Move icons into the Dock",
  moveOutOfDock: "Move icons out of the Dock",
  moveAcrossPages: "Move icons between pages",
  createFolder: "Create folders",
  renameFolder: "Rename folders",
  moveIntoFolder: "Move icons into folders",
  moveOutOfFolder: "Move icons out of folders",
  removeEmptiedFolder: "Remove emptied folders",
  multiPageFolder: "Change folders with more than one page",
  removeFromHomeScreen: "Remove apps from the Home Screen (they stay installed)",
  returnToHomeScreen: "Put apps back on the Home Screen from the App Library",
  leaveOutGone: "Leave out apps and shortcuts that are no longer on your iPhone",
  keepNewAtEnd: "Keep apps, web shortcuts and widgets added since this snapshot, after your last page",
  replaceWebClip: "Put re-added shortcuts and widgets where the old ones were",
  newAppsToLibrary: "Send new apps that don't fit on the Home Screen to the App Library",
  addPage: "Add Home Screen pages",
  removePage: "Remove emptied Home Screen pages",
  reorderPages: "Reorder Home Screen pages",
  moveFolderAcrossPages: "Move folders between pages",
};

/** Codes after which a failed prepare may be tried again from the dialog. */
export const RETRYABLE_PREPARE_CODES: ReadonlySet<ErrorCode> = new Set<ErrorCode>([
  "DISCONNECTED",
  "DEVICE_LOCKED",
  "TIMEOUT",
  "BUSY",
  "APPLE_SERVICE_UNAVAILABLE",
]);

/** A preview as the dialog reads it: an apply preview, or a restore preview with its extras. */
export type PlanPreview = ApplyPreview & Partial<Omit<RestorePreview, keyof ApplyPreview>>;

export type Tone = "ok" | "warn" | "bad";

export function kindLabel(kind: string): string {
  return CHANGE_KIND_LABELS[kind] ?? kind;
}

export function kindPill(plan: PlanPreview, kind: string): { text: string; tone: Tone } {
  if (plan.report.experimental.includes(kind)) return { text: "Not yet tested on your iPhone", tone: "warn" };
  if (plan.report.unvalidated.includes(kind)) return { text: "Not supported", tone: "bad" };
  return { text: "Tested on your iPhone", tone: "ok" };
}

export function canApply(plan: PlanPreview, acknowledged: boolean): boolean {
  const { blocked, experimental, unvalidated } = plan.report;
  return (
    !plan.unchanged &&
    blocked.length === 0 &&
    unvalidated.length === 0 &&
    (experimental.length === 0 || acknowledged)
  );
}

function place(difference: LayoutDifference): string {
  return difference.container === 0 ? "Dock" : `Page ${difference.container}`;
}

const FOLDER_PREFIX = "[folder] ";

/** A row of a restore's position changes. */
export function positionText(difference: LayoutDifference): string {
  const { before, after } = difference;
  const head = `${place(difference)}, position ${difference.index + 1}: `;
  if (before !== null && before === after && before.startsWith(FOLDER_PREFIX)) {
    return `${head}folder "${before.slice(FOLDER_PREFIX.length)}" rearranged inside`;
  }
  return `${head}${before ?? "empty"} → ${after ?? "empty"}`;
}

/** A row of where the phone, read back, differs from the plan. */
export function differenceText(difference: LayoutDifference): string {
  return `${place(difference)} position ${difference.index + 1}: expected ${difference.before ?? "nothing"}, found ${
    difference.after ?? "nothing"
  }`;
}

export function leftOutText(count: number): string {
  const one = count === 1;
  return (
    `${one ? "1 item from this snapshot is" : `${count} items from this snapshot are`} no longer on your iPhone, so ` +
    `${one ? "it's" : "they're"} left out. Everything else goes back where it was, and a folder or page that only ` +
    "held these items is removed."
  );
}

export type Step = "prepare" | "commit";

export function errorText(error: BackendError, during: Step): string {
  if (error.code === "CONFLICT") return "Your iPhone layout changed. Refresh and review your draft before applying.";
  if (during === "prepare" && error.code === "DISCONNECTED") {
    return "Your iPhone isn't connected. Plug it back in, unlock it, then click Try again. Nothing was changed on the iPhone.";
  }
  return error.message;
}

export function canRetry(error: BackendError, during: Step): boolean {
  return during === "prepare" && RETRYABLE_PREPARE_CODES.has(error.code);
}

/** The review dialog's title for restoring a snapshot observed at `observedAt`. */
export function restoreTitle(observedAt: string | undefined): string {
  const when = observedAt === undefined ? Number.NaN : Date.parse(observedAt);
  return `Restore layout from ${Number.isNaN(when) ? "snapshot" : new Date(when).toLocaleString()}`;
}
