// The editor's draft of a Home Screen: plain records built from a read's layout summary,
// the grid limits and footprints every edit checks, the lookups edits share, and the
// arrangement the backend checks before anything is written. Drafts are never changed
// in place: whatever changes is built anew, and untouched pages and items are shared.

import type { LayoutSummary } from "../backend";

export type ItemKind = "app" | "webclip" | "folder" | "widget" | "unknown";

export interface UiItem {
  readonly id: string;
  readonly kind: ItemKind;
  readonly name: string;
  /** Apps, web clips and unknown items, when the phone gave one. */
  readonly bundleId?: string;
  /** Columns and rows: widgets always, unknown items when the phone gave a footprint. */
  readonly span?: readonly [number, number];
  /** Widgets: the bundle id of the app that owns the widget. */
  readonly appId?: string;
  /** Widgets: a widget stack. */
  readonly stack?: true;
  /** Folders: the folder pages in order; they never hold a folder. */
  readonly pages?: readonly Page[];
  /** Folders read from the phone: set once the draft renamed the folder, so that only
   * then does the arrangement carry its name and the phone's name is otherwise kept. */
  readonly renamed?: true;
}

export type Page = readonly UiItem[];

export interface UiLayout {
  readonly dock: Page;
  readonly pages: readonly Page[];
  /** Apps taken off the Home Screen in this draft, in the order they were taken. */
  readonly removed?: Page;
}

export interface ItemLocation {
  readonly area: "dock" | "page";
  /** -1 for the Dock. */
  readonly page: number;
  /** In its container, or on its folder page for a folder child. */
  readonly index: number;
  readonly folderId?: string;
  readonly folderPage?: number;
}

export interface FoundItem {
  readonly item: UiItem;
  readonly location: ItemLocation;
}

export interface GridLimits {
  readonly rows: number;
  readonly columns: number;
  /** Spaces on a page: rows × columns. */
  readonly page: number;
  /** Entries in the Dock; a folder counts as one. */
  readonly dock: number;
  /** Icons on one folder page. */
  readonly folderPage: number;
  readonly folderPages: number;
}

export const DEFAULT_GRID_LIMITS: GridLimits = {
  rows: 6,
  columns: 4,
  page: 24,
  dock: 4,
  folderPage: 9,
  folderPages: 15,
};

// ----- footprints and kinds ------------------------------------------------------------

export function isFolder(item: UiItem): boolean {
  return item.kind === "folder";
}

/** Widgets and unknown items are locked: no edit takes them, and edits leave them where
 * they are. */
export function isMovable(item: UiItem): boolean {
  return item.kind === "app" || item.kind === "webclip" || item.kind === "folder";
}

/** Whether the phone had the item in the Dock (or in a Dock folder) when it was read: a
 * read item's id begins with the number of its container, 0 for the Dock. The backend
 * judges removals by that place, not by where the draft has moved the item since. */
export function readFromDock(item: UiItem): boolean {
  return item.id.startsWith("0.");
}

export function footprint(item: UiItem): readonly [number, number] {
  if (isFolder(item) || item.span === undefined) return [1, 1];
  return item.span;
}

export function pageUsage(items: Page): number {
  let used = 0;
  for (const item of items) {
    const [columns, rows] = footprint(item);
    used += columns * rows;
  }
  return used;
}

/** One (column, row) cell per item, in page order, for pages with items wider than one
 * space: a w-wide item starts only on a multiple of w, and 1 × 1 items fill the first free
 * cell in reading order. Items that find no room in the visible rows go below them. */
export function placeOnGrid(items: Page, columns: number): [number, number][] {
  const width = Number.isInteger(columns) && columns > 0 ? columns : 4;
  const occupied = new Set<string>();
  const cell = (c: number, r: number) => `${c},${r}`;
  const cells: [number, number][] = [];
  for (const item of items) {
    const [w, h] = footprint(item);
    const used = Math.min(w, width);
    const step = used > 1 ? used : 1;
    for (let row = 0, placed = false; !placed; ++row) {
      for (let start = 0; start + used <= width && !placed; start += step) {
        let free = true;
        for (let dy = 0; dy < h && free; ++dy) {
          for (let dx = 0; dx < used && free; ++dx) free = !occupied.has(cell(start + dx, row + dy));
        }
        if (!free) continue;
        for (let dy = 0; dy < h; ++dy) {
          for (let dx = 0; dx < used; ++dx) occupied.add(cell(start + dx, row + dy));
        }
        cells.push([start, row]);
        placed = true;
      }
    }
  }
  return cells;
}

// ----- lookups -------------------------------------------------------------------------

function findIn(
  items: Page,
  id: string,
  area: "dock" | "page",
  page: number,
): FoundItem | undefined {
  for (let index = 0; index < items.length; ++index) {
    const item = items[index]!;
    if (item.id === id) return { item, location: { area, page, index } };
    const folderPages = item.pages ?? [];
    for (let folderPage = 0; folderPage < folderPages.length; ++folderPage) {
      const children = folderPages[folderPage]!;
      const at = children.findIndex((child) => child.id === id);
      if (at >= 0) {
        return {
          item: children[at]!,
          location: { area, page, index: at, folderId: item.id, folderPage },
        };
      }
    }
  }
  return undefined;
}

/** The item with that id in the Dock or on a page (removed items are not found). */
export function findItem(layout: UiLayout, id: string): FoundItem | undefined {
  const inDock = findIn(layout.dock, id, "dock", -1);
  if (inDock) return inDock;
  for (let page = 0; page < layout.pages.length; ++page) {
    const found = findIn(layout.pages[page]!, id, "page", page);
    if (found) return found;
  }
  return undefined;
}

/** Where an item of the Dock or a page stands: its page (-1 for the Dock), and the folder
 * that holds it, if one does. */
export interface Spot {
  readonly item: UiItem;
  readonly page: number;
  readonly folder?: UiItem;
}

export type LayoutIndex = ReadonlyMap<string, Spot>;

// Drafts are never changed in place, so a layout's index is built once: the baseline's serves
// every diff of the drafts after it, and a draft that undo or redo brings back keeps its own.
const layoutIndexes = new WeakMap<UiLayout, LayoutIndex>();

/** Every item of the Dock and the pages, folder children included, by id (the first one
 * where an id repeats). Removed items are not in it. */
export function layoutIndex(layout: UiLayout): LayoutIndex {
  let index = layoutIndexes.get(layout);
  if (!index) layoutIndexes.set(layout, (index = buildIndex(layout)));
  return index;
}

function buildIndex(layout: UiLayout): LayoutIndex {
  const index = new Map<string, Spot>();
  const enter = (items: Page, page: number) => {
    for (const item of items) {
      if (!index.has(item.id)) index.set(item.id, { item, page });
      for (const children of item.pages ?? []) {
        for (const child of children) {
          if (!index.has(child.id)) index.set(child.id, { item: child, page, folder: item });
        }
      }
    }
  };
  enter(layout.dock, -1);
  layout.pages.forEach(enter);
  return index;
}

function pushWithChildren(out: UiItem[], items: Page): void {
  for (const item of items) {
    out.push(item);
    for (const children of item.pages ?? []) out.push(...children);
  }
}

/** The Dock, then each page; every folder followed at once by its children. */
export function allItems(layout: UiLayout): UiItem[] {
  const out: UiItem[] = [];
  pushWithChildren(out, layout.dock);
  for (const page of layout.pages) pushWithChildren(out, page);
  return out;
}

// ----- text rules ----------------------------------------------------------------------

// Unicode White_Space, the characters the backend trims from names and numbers as well.
const WHITE_SPACE = "\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
const EDGE_SPACE = new RegExp(`^[${WHITE_SPACE}]+|[${WHITE_SPACE}]+$`, "g");

export function trimWhiteSpace(text: string): string {
  return text.replace(EDGE_SPACE, "");
}

export const FOLDER_NAME_MAX = 40;

/** The trimmed name, or undefined when it is empty or longer than 40 UTF-16 units. */
export function normalizeFolderName(text: string): string | undefined {
  const trimmed = trimWhiteSpace(text);
  return trimmed.length >= 1 && trimmed.length <= FOLDER_NAME_MAX ? trimmed : undefined;
}

// ----- grid limits ---------------------------------------------------------------------

const INT64_MAX = 2n ** 63n - 1n;
const INT64_MIN = -(2n ** 63n);

function metricValue(value: unknown): number | undefined {
  if (typeof value === "number") return Number.isNaN(value) ? 0 : Math.trunc(value);
  if (typeof value !== "string") return undefined;
  const text = trimWhiteSpace(value);
  if (!/^[+-]?[0-9]+$/.test(text)) return undefined;
  const parsed = BigInt(text);
  return parsed > INT64_MAX || parsed < INT64_MIN ? undefined : Number(parsed);
}

/** A metric as the backend reads it: a number (cut toward zero) or a decimal text, when
 * it is above zero; anything else, a missing key included, gives the default. */
export function metricOrDefault(metrics: unknown, key: string, fallback: number): number {
  if (metrics === null || typeof metrics !== "object" || Array.isArray(metrics)) return fallback;
  const value = metricValue((metrics as Record<string, unknown>)[key]);
  return value !== undefined && value > 0 ? value : fallback;
}

export function gridLimits(metrics: unknown): GridLimits {
  const metric = (key: string, fallback: number) => metricOrDefault(metrics, key, fallback);
  const rows = metric("homeScreenIconRows", 6);
  const columns = metric("homeScreenIconColumns", 4);
  return {
    rows,
    columns,
    page: rows * columns,
    dock: metric("homeScreenIconDockMaxCount", 4),
    folderPage: metric("homeScreenIconFolderRows", 3) * metric("homeScreenIconFolderColumns", 3),
    folderPages: metric("homeScreenIconFolderMaxPages", 15),
  };
}

// ----- summary to draft ----------------------------------------------------------------

// A summary's values come from the phone, whatever its type says: every field is checked
// before it is used.
type Entry = Record<string, unknown>;

function entries(value: unknown): Entry[] {
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is Entry => entry !== null && typeof entry === "object");
}

function text(value: unknown): string | undefined {
  return typeof value === "string" ? value : undefined;
}

function spanOf(value: unknown): [number, number] | undefined {
  if (!Array.isArray(value) || value.length !== 2) return undefined;
  const [columns, rows] = value as unknown[];
  const valid = (n: unknown): n is number => Number.isInteger(n) && (n as number) >= 1;
  return valid(columns) && valid(rows) ? [columns, rows] : undefined;
}

const LEAF_KINDS: readonly string[] = ["app", "webclip", "widget", "unknown"];

function widgetName(entry: Entry, appId: string | undefined): string {
  const name = text(entry.name);
  if (name) return name;
  if (entry.stack === true) return "Smart Stack";
  const last = appId?.split(".").pop();
  if (last) return `${last[0]!.toUpperCase()}${last.slice(1)} widget`;
  return "Widget";
}

function toLeaf(entry: Entry): UiItem {
  const id = text(entry.id) ?? "";
  const kind = (LEAF_KINDS.includes(entry.kind as string) ? entry.kind : "unknown") as ItemKind;
  if (kind === "widget") {
    const appId = text(entry.containerBundleId);
    return {
      id,
      kind,
      name: widgetName(entry, appId),
      span: spanOf(entry.span) ?? [4, 4],
      ...(appId !== undefined && { appId }),
      ...(entry.stack === true && { stack: true as const }),
    };
  }
  const bundleId = text(entry.bundleId);
  const span = kind === "unknown" ? spanOf(entry.span) : undefined;
  return {
    id,
    kind,
    name: text(entry.name) ?? bundleId ?? "Unnamed item",
    ...(bundleId !== undefined && { bundleId }),
    ...(span !== undefined && { span }),
  };
}

function toItem(entry: Entry): UiItem {
  if (entry.kind !== "folder") return toLeaf(entry);
  const folderPages = Array.isArray(entry.folderPages) ? entry.folderPages : [];
  return {
    id: text(entry.id) ?? "",
    kind: "folder",
    name: text(entry.name) ?? "Folder",
    pages: folderPages.map((page) => entries(page).map(toLeaf)),
  };
}

export function toUiLayout(summary: LayoutSummary): UiLayout {
  const pages: unknown[] = Array.isArray(summary.pages) ? summary.pages : [];
  return {
    dock: entries(summary.dock).map(toItem),
    pages: pages.map((page) => entries(page).map(toItem)),
  };
}

// ----- draft to arrangement ------------------------------------------------------------

export type ArrangementEntry =
  | { ref: string }
  | { ref: string; name?: string; pages: { ref: string }[][] }
  | { newFolder: true; name: string; pages: { ref: string }[][] };

export interface Arrangement {
  dock: ArrangementEntry[];
  pages: ArrangementEntry[][];
  removed?: { ref: string }[];
}

export const NEW_FOLDER_PREFIX = "new:";

function toEntry(item: UiItem): ArrangementEntry {
  if (!isFolder(item)) return { ref: item.id };
  const pages = (item.pages ?? []).map((page) => page.map((child) => ({ ref: child.id })));
  if (item.id.startsWith(NEW_FOLDER_PREFIX)) return { newFolder: true, name: item.name, pages };
  // A folder the draft did not rename keeps the name the phone has, whatever it is.
  return item.renamed ? { ref: item.id, name: item.name, pages } : { ref: item.id, pages };
}

export function toArrangement(layout: UiLayout): Arrangement {
  const arrangement: Arrangement = {
    dock: layout.dock.map(toEntry),
    pages: layout.pages.map((page) => page.map(toEntry)),
  };
  if (layout.removed && layout.removed.length > 0) {
    arrangement.removed = layout.removed.map((item) => ({ ref: item.id }));
  }
  return arrangement;
}
