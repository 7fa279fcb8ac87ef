// The editor's rules for the dialogs that change the phone, apart from the screen: what a
// closed review means for apps waiting to be deleted, which apps can be deleted, and what
// an app is called.
import type { AppSummary, ApplyResult } from "../backend";
import { allItems, type UiLayout } from "../model/draft";

/** What the next read does with the deletion checks: check these ids again, and open the
 * deletion dialog for them at once when `open` is set. */
export interface AfterRead {
  readonly ids: readonly string[];
  readonly open: boolean;
}

export const NOT_CONFIRMED_TOAST =
  "Your layout changes weren't confirmed on the iPhone, so nothing was deleted. Your apps are still checked.";

export const RESTORE_REFUSAL = "Discard or apply your draft changes before restoring a snapshot.";

export interface ReviewEnd {
  readonly afterRead: AfterRead | null;
  readonly toast: string | null;
  readonly refresh: boolean;
}

/** A review closed, with the outcome of its commit or with nothing; `waiting` are the apps
 * the save-first dialog left to delete once the changes were applied. Only a layout the
 * phone was read back to show goes on to the deletion: "unchanged" means nothing was
 * applied, so the apps are deleted from no layout the user approved. */
export function afterReview(waiting: readonly string[] | null, result: ApplyResult | undefined): ReviewEnd {
  if (!result) return { afterRead: null, toast: null, refresh: false };
  if (!waiting) return { afterRead: null, toast: null, refresh: true };
  const open = result.outcome === "verified";
  return { afterRead: { ids: waiting, open }, toast: open ? null : NOT_CONFIRMED_TOAST, refresh: true };
}

function itemsWithRemoved(layout: UiLayout) {
  return [...allItems(layout), ...(layout.removed ?? [])];
}

/** The installed app's name, else that of a draft item with the bundle id (removed ones
 * included), else the bundle id. */
export function appName(bundleId: string, installed: readonly AppSummary[] | null, layout: UiLayout | null): string {
  const app = installed?.find((entry) => entry.bundleId === bundleId);
  if (app) return app.name;
  const item = layout ? itemsWithRemoved(layout).find((entry) => entry.bundleId === bundleId) : undefined;
  return item?.name ?? bundleId;
}

/** The apps that can be checked for deletion: in the demo every app of the draft (inside
 * folders too, not the removed ones), else the installed apps the phone lets go. */
export function deletableApps(demo: boolean, layout: UiLayout | null, installed: readonly AppSummary[] | null): string[] {
  if (!demo) return (installed ?? []).filter((app) => app.deletable).map((app) => app.bundleId);
  const ids = new Set<string>();
  for (const item of layout ? allItems(layout) : []) {
    if (item.kind === "app" && item.bundleId !== undefined) ids.add(item.bundleId);
  }
  return [...ids];
}
