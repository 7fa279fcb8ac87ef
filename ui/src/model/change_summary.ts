// The list of changes from one draft to another in the user's terms: what the footer counts,
// what the review lists, and, fed with a restore's current and target layouts, what a
// restore changes.
import type { LayoutSummary } from "../backend";
import { isFolder, layoutIndex, toUiLayout, type LayoutIndex, type Page, type Spot, type UiItem, type UiLayout } from "./draft";

export type ChangeEntry =
  | { kind: "moved"; id: string; name: string; from: string; to: string }
  | { kind: "reordered"; page: number }
  | { kind: "dockReordered" }
  | { kind: "folderReordered"; id: string; name: string }
  | { kind: "folderCreated"; id: string; name: string; count: number }
  | { kind: "folderRenamed"; id: string; from: string; to: string }
  | { kind: "folderRemoved"; id: string; name: string }
  | { kind: "removedFromHomeScreen"; id: string; name: string; from: string }
  | { kind: "pageAdded"; page: number }
  | { kind: "pageRemoved"; page: number }
  | { kind: "pagesReordered" };

/** The line the review shows for a change. */
export function changeText(change: ChangeEntry): string {
  switch (change.kind) {
    case "moved":
      return `${change.name}: ${change.from} → ${change.to}`;
    case "reordered":
      return `Page ${change.page + 1}: icons reordered`;
    case "dockReordered":
      return "Dock: icons reordered";
    case "folderReordered":
      return `Folder "${change.name}": icons rearranged`;
    case "folderCreated":
      return `New folder "${change.name}" with ${change.count} item${change.count === 1 ? "" : "s"}`;
    case "folderRenamed":
      return `Folder "${change.from}" renamed to "${change.to}"`;
    case "folderRemoved":
      return `Folder "${change.name}" removed (no apps are deleted)`;
    case "removedFromHomeScreen":
      return `${change.name}: removed from ${change.from} — stays in the App Library`;
    case "pageAdded":
      return `New page ${change.page + 1}`;
    case "pageRemoved":
      return `Page ${change.page + 1} removed (no apps are deleted)`;
    case "pagesReordered":
      return "Pages reordered";
  }
}

export interface Place {
  readonly key: string;
  readonly label: string;
}

export type PageKey = (page: number) => string;

const APP_LIBRARY: Place = { key: "none", label: "App Library" };

function placeKey(spot: Spot | undefined, pageKeys: readonly string[]): string {
  if (!spot) return APP_LIBRARY.key;
  if (spot.folder) return `folder:${spot.folder.id}`;
  return spot.page < 0 ? "Dock" : pageKeys[spot.page]!;
}

function placeLabel(spot: Spot | undefined): string {
  if (!spot) return APP_LIBRARY.label;
  const container = spot.page < 0 ? "Dock" : `Page ${spot.page + 1}`;
  return spot.folder ? `${container} › ${spot.folder.name}` : container;
}

export function placeOf(layout: UiLayout, id: string, pageKey: PageKey): Place {
  const spot = layoutIndex(layout).get(id);
  const pageKeys = layout.pages.map((_, page) => pageKey(page));
  return { key: placeKey(spot, pageKeys), label: placeLabel(spot) };
}

// The old page of each item and folder child, built once for each list of old pages.
const pageOriginMaps = new WeakMap<readonly Page[], ReadonlyMap<string, number>>();

function pageOrigins(pages: readonly Page[]): ReadonlyMap<string, number> {
  const known = pageOriginMaps.get(pages);
  if (known) return known;
  const origin = new Map<string, number>();
  pages.forEach((page, s) => {
    for (const item of page) {
      origin.set(item.id, s);
      for (const children of item.pages ?? []) for (const child of children) origin.set(child.id, s);
    }
  });
  pageOriginMaps.set(pages, origin);
  return origin;
}

/** For each new page, the index of the old page it continues, or undefined for a new page. */
export function matchPages(
  oldPages: readonly Page[],
  newPages: readonly Page[],
): (number | undefined)[] {
  const origin = pageOrigins(oldPages);
  const candidates: { t: number; s: number; score: number }[] = [];
  newPages.forEach((page, t) => {
    const counts = new Map<number, number>(); // in order of first occurrence
    const count = (id: string) => {
      const s = origin.get(id);
      if (s !== undefined) counts.set(s, (counts.get(s) ?? 0) + 1);
    };
    for (const item of page) {
      if (isFolder(item) && !origin.has(item.id)) {
        for (const children of item.pages ?? []) for (const child of children) count(child.id);
      } else {
        count(item.id);
      }
    }
    for (const [s, n] of counts) candidates.push({ t, s, score: n + (s === t ? 1 : 0) });
  });
  candidates.sort(
    (a, b) => b.score - a.score || Math.abs(a.t - a.s) - Math.abs(b.t - b.s) || a.t - b.t,
  );

  const matched: (number | undefined)[] = newPages.map(() => undefined);
  const taken = new Set<number>();
  for (const { t, s } of candidates) {
    if (matched[t] !== undefined || taken.has(s)) continue;
    matched[t] = s;
    taken.add(s);
  }
  return matched;
}

function sharedOrderDiffers(a: readonly string[], b: readonly string[]): boolean {
  const inB = new Set(b);
  const inA = new Set(a);
  const left = a.filter((id) => inB.has(id));
  const right = b.filter((id) => inA.has(id));
  return left.some((id, at) => id !== right[at]);
}

// The folder's pages as ids, only those in `keep`, leaving out pages that become empty.
function folderPagesIn(folder: UiItem, keep: ReadonlySet<string>): string[][] {
  return (folder.pages ?? [])
    .map((page) => page.filter((child) => keep.has(child.id)).map((child) => child.id))
    .filter((page) => page.length > 0);
}

function samePages(a: string[][], b: string[][]): boolean {
  return a.length === b.length && a.every((page, p) => page.join("\n") === b[p]!.join("\n"));
}

// Whether the children that stayed in the folder stand in another order or on other pages.
function folderOrderDiffers(before: UiItem, after: UiItem, newIndex: LayoutIndex): boolean {
  const stayed = new Set<string>();
  for (const children of before.pages ?? []) {
    for (const child of children) {
      if (newIndex.get(child.id)?.folder?.id === after.id) stayed.add(child.id);
    }
  }
  return !samePages(folderPagesIn(before, stayed), folderPagesIn(after, stayed));
}

/** The changes from `old` to `next`, in the order the review lists them. */
export function diffLayouts(old: UiLayout, next: UiLayout): ChangeEntry[] {
  const matched = matchPages(old.pages, next.pages);
  const oldIndex = layoutIndex(old);
  const newIndex = layoutIndex(next);
  const oldKeys = old.pages.map((_, page) => `P${page}`);
  const newKeys = matched.map((s, page) => (s === undefined ? `new${page}` : `P${s}`));
  const changes: ChangeEntry[] = [];

  const visit = (item: UiItem) => {
    const before = oldIndex.get(item.id);
    const after = newIndex.get(item.id);
    if (isFolder(item) && before && isFolder(before.item)) {
      if (before.item.name !== item.name) {
        changes.push({ kind: "folderRenamed", id: item.id, from: before.item.name, to: item.name });
      }
      if (before.item !== item && folderOrderDiffers(before.item, item, newIndex)) {
        changes.push({ kind: "folderReordered", id: item.id, name: item.name });
      }
    } else if (isFolder(item)) {
      const count = (item.pages ?? []).reduce((sum, page) => sum + page.length, 0);
      changes.push({ kind: "folderCreated", id: item.id, name: item.name, count });
      return;
    }
    if (placeKey(before, oldKeys) !== placeKey(after, newKeys)) {
      const [from, to] = [placeLabel(before), placeLabel(after)];
      changes.push({ kind: "moved", id: item.id, name: item.name, from, to });
    }
  };
  for (const container of [next.dock, ...next.pages]) {
    for (const item of container) {
      visit(item);
      // A folder the edit left untouched still holds the same children.
      if (oldIndex.get(item.id)?.item === item) continue;
      for (const children of item.pages ?? []) children.forEach(visit);
    }
  }

  for (const { item } of oldIndex.values()) {
    if (isFolder(item) && !newIndex.has(item.id)) {
      changes.push({ kind: "folderRemoved", id: item.id, name: item.name });
    }
  }

  const removedBefore = new Set((old.removed ?? []).map((item) => item.id));
  for (const item of next.removed ?? []) {
    if (removedBefore.has(item.id)) continue;
    const from = placeLabel(oldIndex.get(item.id));
    changes.push({ kind: "removedFromHomeScreen", id: item.id, name: item.name, from });
  }

  const ids = (items: Page) => items.map((item) => item.id);
  if (sharedOrderDiffers(ids(old.dock), ids(next.dock))) changes.push({ kind: "dockReordered" });

  next.pages.forEach((page, t) => {
    const s = matched[t];
    if (s === undefined) changes.push({ kind: "pageAdded", page: t });
    else if (sharedOrderDiffers(ids(old.pages[s]!), ids(page))) changes.push({ kind: "reordered", page: t });
  });

  const continued = new Set(matched.filter((s) => s !== undefined));
  old.pages.forEach((_, s) => {
    if (!continued.has(s)) changes.push({ kind: "pageRemoved", page: s });
  });

  const order = matched.filter((s): s is number => s !== undefined);
  if (order.some((s, at) => at > 0 && s < order[at - 1]!)) changes.push({ kind: "pagesReordered" });
  return changes;
}

// ----- restore comparison --------------------------------------------------------------

function topLevelFolders(layout: UiLayout): UiItem[] {
  return [layout.dock, ...layout.pages].flatMap((items) => items.filter(isFolder));
}

// Leaves take the id of what they are, "kind:bundleId" (or the name), with "#n" for the
// n-th leaf of the same text; folders take the id given in `folderIds`.
function withIdentityIds(layout: UiLayout, folderIds: ReadonlyMap<UiItem, string>): UiLayout {
  const seen = new Map<string, number>();
  const leaf = (item: UiItem): UiItem => {
    const text = `${item.kind}:${item.bundleId ?? item.name}`;
    const n = (seen.get(text) ?? 0) + 1;
    seen.set(text, n);
    return { ...item, id: n === 1 ? text : `${text}#${n}` };
  };
  const convert = (items: Page): UiItem[] =>
    items.map((item) => {
      if (!isFolder(item)) return leaf(item);
      const id = folderIds.get(item) ?? item.id;
      return { ...item, id, pages: (item.pages ?? []).map((page) => page.map(leaf)) };
    });
  return { dock: convert(layout.dock), pages: layout.pages.map(convert) };
}

/** The changes between a restore's current and target layouts, each item recognised by
 * what it is (kind and bundle id) and each folder by the children it shares most. */
export function diffLayoutSummaries(current: LayoutSummary, target: LayoutSummary): ChangeEntry[] {
  const emptyIds = new Map<UiItem, string>();
  const currentLayout = toUiLayout(current);
  const targetLayout = toUiLayout(target);
  // Identity ids of the leaves first, so that folders can be compared by their children.
  const currentLeaves = withIdentityIds(currentLayout, emptyIds);
  const targetLeaves = withIdentityIds(targetLayout, emptyIds);
  const childIds = (folder: UiItem) => new Set((folder.pages ?? []).flat().map((child) => child.id));
  const currentFolders = topLevelFolders(currentLayout);
  const targetFolders = topLevelFolders(targetLayout);
  const currentChildren = topLevelFolders(currentLeaves).map(childIds);
  const targetChildren = topLevelFolders(targetLeaves).map(childIds);

  const pairs: { c: number; t: number; shared: number }[] = [];
  currentChildren.forEach((mine, c) => {
    targetChildren.forEach((theirs, t) => {
      let shared = 0;
      for (const id of mine) if (theirs.has(id)) ++shared;
      if (shared > 0) pairs.push({ c, t, shared });
    });
  });
  pairs.sort((a, b) => b.shared - a.shared);

  const currentIds = new Map<UiItem, string>();
  const targetIds = new Map<UiItem, string>();
  for (const { c, t } of pairs) {
    const mine = currentFolders[c]!;
    const theirs = targetFolders[t]!;
    if (currentIds.has(mine) || targetIds.has(theirs)) continue;
    currentIds.set(mine, `folder:${c}`);
    targetIds.set(theirs, `folder:${c}`);
  }
  currentFolders.forEach((folder, c) => {
    if (!currentIds.has(folder)) currentIds.set(folder, `folder:${c}`);
  });
  targetFolders.forEach((folder, t) => {
    if (!targetIds.has(folder)) targetIds.set(folder, `new:${t}`);
  });
  return diffLayouts(withIdentityIds(currentLayout, currentIds), withIdentityIds(targetLayout, targetIds));
}
