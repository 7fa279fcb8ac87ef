// What the library pane lists, apart from the screen: the Apps entries built from the draft,
// its removed items and the installed apps; the folders; the snapshots worth restoring; and
// the texts that say where an item is and what a snapshot is.
import type { AppSummary, SnapshotSummary } from "../backend";
import { allItems, isFolder, layoutIndex, type UiItem, type UiLayout } from "../model/draft";
import { counted } from "../ui/counted";

// One collator in the user's locale for every list of names.
export const NAME_ORDER = new Intl.Collator();

export interface AppsEntry {
  readonly key: string;
  readonly name: string;
  readonly bundleId?: string | undefined;
  /** The draft item the entry stands for. */
  readonly item?: UiItem | undefined;
  readonly layoutId?: string | undefined;
  readonly deletable: boolean;
  /** An app the phone does not let the user delete. */
  readonly system: boolean;
  readonly offloaded: boolean;
}

export interface AppsInput {
  readonly layout: UiLayout;
  /** Null in the demo, until the list arrives, and when it failed. */
  readonly installed: readonly AppSummary[] | null;
  readonly demo: boolean;
  readonly search: string;
}

/** Every draft item that is not a folder (folder children included), then the removed ones. */
function draftItems(layout: UiLayout): UiItem[] {
  return [...allItems(layout).filter((item) => !isFolder(item)), ...(layout.removed ?? [])];
}

// An entry stays the same object while what it shows does (drafts share untouched items,
// and the installed list stays while the phone is not read again), so that a list an edit
// leaves as it was is known as such without sorting it again.
const itemEntries = new WeakMap<UiItem, AppsEntry>();
const appEntries = new WeakMap<AppSummary, AppsEntry>();

function fromItem(item: UiItem, deletable: boolean): AppsEntry {
  const known = itemEntries.get(item);
  if (known?.deletable === deletable) return known;
  const entry: AppsEntry = {
    key: item.id,
    name: item.name,
    bundleId: item.bundleId,
    item,
    layoutId: item.id,
    deletable,
    system: false,
    offloaded: false,
  };
  itemEntries.set(item, entry);
  return entry;
}

function fromApp(app: AppSummary, item: UiItem | undefined): AppsEntry {
  const known = appEntries.get(app);
  if (known && known.item === item) return known;
  const entry: AppsEntry = {
    key: app.bundleId,
    name: item?.name ?? app.name,
    bundleId: app.bundleId,
    item,
    layoutId: item?.id,
    deletable: app.deletable,
    system: !app.deletable,
    offloaded: app.offloaded,
  };
  appEntries.set(app, entry);
  return entry;
}

function unfilteredEntries({ layout, installed, demo }: AppsInput): AppsEntry[] {
  const items = draftItems(layout);
  if (!installed) return items.map((item) => fromItem(item, demo && item.kind === "app"));
  const first = new Map<string, UiItem>();
  for (const item of items) {
    if (item.bundleId !== undefined && !first.has(item.bundleId)) first.set(item.bundleId, item);
  }
  const entries: AppsEntry[] = [];
  const listed = new Set<string>();
  for (const app of installed) {
    listed.add(app.bundleId);
    const item = first.get(app.bundleId);
    if (!app.deletable && !item) continue;
    entries.push(fromApp(app, item));
  }
  for (const item of items) {
    if (item.bundleId === undefined || !listed.has(item.bundleId)) entries.push(fromItem(item, false));
  }
  return entries;
}

export function matchesSearch(search: string, name: string, bundleId?: string): boolean {
  const wanted = search.trim().toLowerCase();
  return (
    wanted === "" || name.toLowerCase().includes(wanted) || (bundleId?.toLowerCase().includes(wanted) ?? false)
  );
}

// The place of each name in a collator's order, kept while the names stay the same: a move
// changes none of them, so the list is sorted by numbers instead of thousands of locale
// comparisons. Names the collator finds equal share their place, and the sort keeps them in
// the order they came in, as a sort by the collator itself does.
const nameRanks = new WeakMap<Intl.Collator, Map<string, number>>();

function ranksOf(order: Intl.Collator, names: readonly string[]): Map<string, number> {
  const known = nameRanks.get(order);
  if (known && names.every((name) => known.has(name))) return known;
  const sorted = [...new Set(names)].sort(order.compare);
  const ranks = new Map<string, number>();
  sorted.forEach((name, at) => {
    const before = sorted[at - 1];
    ranks.set(name, before !== undefined && order.compare(before, name) === 0 ? ranks.get(before)! : at);
  });
  nameRanks.set(order, ranks);
  return ranks;
}

// The last list each collator sorted, before and after: the same entries in the same order
// sort the same way, which is what most edits leave the list with.
interface Sorted {
  readonly from: readonly AppsEntry[];
  readonly to: readonly AppsEntry[];
}
const lastSorted = new WeakMap<Intl.Collator, Sorted>();

/** The Apps tab's entries: searched, and sorted by name in the user's locale order. */
export function appsEntries(input: AppsInput, order: Intl.Collator = NAME_ORDER): readonly AppsEntry[] {
  const entries = unfilteredEntries(input).filter((entry) => matchesSearch(input.search, entry.name, entry.bundleId));
  const last = lastSorted.get(order);
  if (last && last.from.length === entries.length && last.from.every((entry, at) => entry === entries[at])) {
    return last.to;
  }
  const ranks = ranksOf(
    order,
    entries.map((entry) => entry.name),
  );
  const sorted = [...entries].sort((a, b) => ranks.get(a.name)! - ranks.get(b.name)!);
  lastSorted.set(order, { from: entries, to: sorted });
  return sorted;
}

const REMOVED_PLACE = "Removed (draft)";

/** Where an item is: "Dock" or "Page " and its number (with the folder's name inside a
 * folder), "Removed (draft)", or "App Library" when it is not placed. */
export function placeText(layout: UiLayout, id: string | undefined): string {
  if (id === undefined) return "App Library";
  const spot = layoutIndex(layout).get(id);
  if (!spot) return (layout.removed ?? []).some((item) => item.id === id) ? REMOVED_PLACE : "App Library";
  const container = spot.page < 0 ? "Dock" : `Page ${spot.page + 1}`;
  return spot.folder ? `${container} · ${spot.folder.name}` : container;
}

/** Whether a click on the entry's row selects its item: only items on the Home Screen. */
export function onHomeScreen(layout: UiLayout, id: string | undefined): boolean {
  return id !== undefined && layoutIndex(layout).has(id);
}

export function appsDetail(layout: UiLayout, entry: AppsEntry): string {
  const parts: string[] = [];
  if (entry.system) parts.push("Apple");
  if (entry.offloaded) parts.push("Offloaded");
  if (entry.item?.kind === "webclip") parts.push("Web shortcut");
  parts.push(placeText(layout, entry.layoutId));
  return parts.join(" · ");
}

export function folderItemCount(folder: UiItem): number {
  return (folder.pages ?? []).reduce((sum, page) => sum + page.length, 0);
}

/** Every folder of the draft, Dock and pages, by name. */
export function folderEntries(layout: UiLayout, order: Intl.Collator = NAME_ORDER): UiItem[] {
  return [...layout.dock, ...layout.pages.flat()].filter(isFolder).sort((a, b) => order.compare(a.name, b.name));
}

export function folderDetail(layout: UiLayout, folder: UiItem): string {
  return `${counted(folderItemCount(folder), "item")} · ${placeText(layout, folder.id)}`;
}

export const SNAPSHOT_LABEL_TEXTS: Readonly<Record<string, string>> = {
  read: "Read from iPhone",
  baseline1: "Original layout (first read)",
  preapply: "Before a change",
  cyclestart: "Before a test",
  prerestore: "Before a restore",
  reconnect: "After reconnect",
  reread: "Read from iPhone",
  preuninstall: "Before deleting apps",
  postuninstall: "After deleting apps",
};

export function snapshotLabelText(snapshot: { label?: string | undefined }): string {
  const { label } = snapshot;
  if (!label) return "Snapshot";
  if (/^post[0-9]+$/.test(label)) return "After a change";
  return Object.hasOwn(SNAPSHOT_LABEL_TEXTS, label) ? SNAPSHOT_LABEL_TEXTS[label]! : label;
}

export type ReadableSnapshot = Extract<SnapshotSummary, { readable: true }>;

/** The snapshots offered for a restore, in the list's order (newest first): the readable
 * ones, without the steps "post0" to "post3" of a change. */
export function shownSnapshots(list: readonly SnapshotSummary[]): ReadableSnapshot[] {
  return list.filter((entry): entry is ReadableSnapshot => entry.readable && !/^post[0-3]$/.test(entry.label ?? ""));
}

export function localTime(observedAt: string | undefined): string | undefined {
  if (!observedAt) return undefined;
  const time = new Date(observedAt);
  return Number.isNaN(time.getTime()) ? undefined : time.toLocaleString();
}

export function snapshotDetail(snapshot: ReadableSnapshot): string {
  const version = snapshot.device?.ProductVersion || "?";
  return `${localTime(snapshot.observedAt) ?? "Unknown time"} · iOS ${version}`;
}
