// Edit operations: one pure function from a draft and an operation to the next draft or
// to a sentence that says why not. The page refuses early what the backend would refuse
// or block; the backend checks the arrangement again before anything is written.
import {
  allItems,
  findItem,
  isFolder,
  isMovable,
  normalizeFolderName,
  pageUsage,
  readFromDock,
  type GridLimits,
  type Page,
  type UiItem,
  type UiLayout,
} from "./draft";

export type EditOp =
  | { type: "move"; ids: readonly string[]; toPage: number; beforeId?: string }
  | { type: "movePage"; from: number; to: number }
  | { type: "moveToDock"; ids: readonly string[]; beforeId?: string }
  | { type: "swapWithDock"; id: string; dockId: string }
  | { type: "moveIntoFolder"; ids: readonly string[]; folderId: string }
  | {
      type: "moveInFolder";
      ids: readonly string[];
      folderId: string;
      page: number;
      beforeId?: string;
    }
  | { type: "createFolder"; ids: readonly string[]; targetId: string; name: string; newId: string }
  | { type: "renameFolder"; folderId: string; name: string }
  | { type: "removeFromHomeScreen"; ids: readonly string[] }
  | { type: "ungroupFolder"; folderId: string };

export type EditResult = { ok: true; layout: UiLayout } | { ok: false; reason: string };

export const DOCK_FOLDER_REFUSAL =
  "Folders in the Dock can be reordered, but moving or editing them isn't supported yet.";
export const DOCK_REMOVAL_REFUSAL =
  "Drag Dock apps onto a page first. Removing them straight from the Dock isn't supported yet.";
const DOCK_APP_REMOVAL_LATER =
  "Apps from the Dock can be removed once their move onto a page has been applied.";
export const LOCKED_REFUSAL = "This item will be preserved. Editing it is not supported.";
export const WIDGET_SIZE_HINT = "A small widget takes 4 spaces, a medium one 8 and a large one 16.";
const NO_PAGE = "That page doesn't exist.";
const NO_FOLDER = "That folder no longer exists.";
const FOLDER_IN_ITSELF = "A folder can't go inside itself.";
const NO_NESTING = "Folders can't go inside other folders.";
const FOLDER_NAME_RULE = "Folder names must be 1–40 characters.";

export const dockFullRefusal = (limit: number) =>
  `The Dock is full (${limit} icons). Drop onto a Dock icon to swap, or drag one out first.`;
export const folderFullRefusal = (name: string) => `"${name}" is full.`;

const refuse = (reason: string): EditResult => ({ ok: false, reason });

// ----- shared steps --------------------------------------------------------------------

function inDockFolder(layout: UiLayout, id: string): boolean {
  const found = findItem(layout, id);
  return found?.location.area === "dock" && (isFolder(found.item) || !!found.location.folderId);
}

/** The first problem with a selection, or undefined. */
export function checkSelection(layout: UiLayout, ids: readonly string[]): string | undefined {
  if (ids.length === 0) return "Nothing selected.";
  for (const id of ids) {
    const found = findItem(layout, id);
    if (!found) return "An item in the selection no longer exists.";
    if (!isMovable(found.item)) return LOCKED_REFUSAL;
    if (inDockFolder(layout, id)) return DOCK_FOLDER_REFUSAL;
  }
  return undefined;
}

function withoutFolderGaps(folder: UiItem, taken: ReadonlySet<string>): UiItem | undefined {
  const pages = folder.pages ?? [];
  let changed = false;
  const kept: Page[] = [];
  for (const page of pages) {
    const remaining = page.filter((child) => !taken.has(child.id));
    if (remaining.length !== page.length) changed = true;
    if (remaining.length > 0) kept.push(remaining.length === page.length ? page : remaining);
    else changed = true;
  }
  if (kept.length === 0) return undefined;
  return changed ? { ...folder, pages: kept } : folder;
}

function withoutTaken(items: Page, taken: ReadonlySet<string>): Page {
  let changed = false;
  const kept: UiItem[] = [];
  for (const item of items) {
    if (taken.has(item.id)) {
      changed = true;
      continue;
    }
    const cleaned = isFolder(item) ? withoutFolderGaps(item, taken) : item;
    if (cleaned !== item) changed = true;
    if (cleaned) kept.push(cleaned);
  }
  return changed ? kept : items;
}

/** The layout without the items of `ids` and the items taken, in layout order. A folder is
 * taken whole, so a child selected together with its folder stays inside it. Folder pages
 * left empty close up and folders left empty go, anywhere; Home Screen pages stay, empty
 * or not, so that page indexes still hold for what is inserted next. */
export function takeItems(
  layout: UiLayout,
  ids: readonly string[],
): { layout: UiLayout; items: UiItem[] } {
  const wanted = new Set(ids);
  const takenFolders = new Set<string>();
  const items: UiItem[] = [];
  const takeFrom = (container: Page) => {
    for (const item of container) {
      if (wanted.has(item.id)) {
        items.push(item);
        if (isFolder(item)) takenFolders.add(item.id);
      }
      if (takenFolders.has(item.id)) continue;
      for (const children of item.pages ?? []) {
        for (const child of children) if (wanted.has(child.id)) items.push(child);
      }
    }
  };
  takeFrom(layout.dock);
  layout.pages.forEach(takeFrom);
  const taken = new Set(items.map((item) => item.id));
  return {
    layout: {
      ...layout,
      dock: withoutTaken(layout.dock, taken),
      pages: layout.pages.map((page) => withoutTaken(page, taken)),
    },
    items,
  };
}

function holdsWidget(page: Page): boolean {
  return page.some((item) => item.kind === "widget");
}

// A page counts as already that full when some page of the draft the edit started from
// holds all of its items and uses at least as many spaces.
function wasAlreadyThatFull(page: Page, before: UiLayout): boolean {
  const used = pageUsage(page);
  return before.pages.some((old) => {
    if (pageUsage(old) < used) return false;
    const ids = new Set(old.map((item) => item.id));
    return page.every((item) => ids.has(item.id));
  });
}

/** The final check of most edits: empty pages go, at least one page stays, the Dock and
 * every page the edit filled fit their limits. */
export function checkLayoutAfterEdit(
  candidate: UiLayout,
  limits: GridLimits,
  before: UiLayout,
): EditResult {
  const pages = candidate.pages.filter((page) => page.length > 0);
  if (pages.length === 0) return refuse("The Home Screen needs at least one page.");
  if (candidate.dock.length > limits.dock) return refuse(dockFullRefusal(limits.dock));
  for (let index = 0; index < pages.length; ++index) {
    const page = pages[index]!;
    if (pageUsage(page) <= limits.page || wasAlreadyThatFull(page, before)) continue;
    const full = `Page ${index + 1} is full (${limits.page} spaces).`;
    return refuse(holdsWidget(page) ? `${full} ${WIDGET_SIZE_HINT}` : full);
  }
  const layout = pages.length === candidate.pages.length ? candidate : { ...candidate, pages };
  return { ok: true, layout };
}

/** The folder with the items appended, its last page filled before a new one is opened;
 * undefined when they do not fit. */
export function addToFolder(
  folder: UiItem,
  items: readonly UiItem[],
  limits: GridLimits,
): UiItem | undefined {
  const pages = (folder.pages ?? []).map((page) => [...page]);
  for (const item of items) {
    const last = pages[pages.length - 1];
    if (last && last.length < limits.folderPage) last.push(item);
    else pages.push([item]);
  }
  const count = pages.reduce((sum, page) => sum + page.length, 0);
  if (pages.length > limits.folderPages || count > limits.folderPage * limits.folderPages) {
    return undefined;
  }
  return { ...folder, pages };
}

/** The layout with the top-level item of that id, in the Dock or on a page, replaced by
 * `items` (one item, or several where a folder is ungrouped). */
function replaceTopLevel(layout: UiLayout, id: string, items: readonly UiItem[]): UiLayout {
  const swap = (container: Page): Page => {
    const at = container.findIndex((item) => item.id === id);
    return at < 0 ? container : [...container.slice(0, at), ...items, ...container.slice(at + 1)];
  };
  return { ...layout, dock: swap(layout.dock), pages: layout.pages.map(swap) };
}

export function replaceItem(layout: UiLayout, id: string, item: UiItem): UiLayout {
  return replaceTopLevel(layout, id, [item]);
}

function insertBefore(container: Page, items: readonly UiItem[], beforeId?: string): UiItem[] {
  const at = beforeId === undefined ? -1 : container.findIndex((item) => item.id === beforeId);
  if (at < 0) return [...container, ...items];
  return [...container.slice(0, at), ...items, ...container.slice(at)];
}

function chunk(items: readonly UiItem[], size: number): Page[] {
  const pages: Page[] = [];
  for (let at = 0; at < items.length; at += size) pages.push(items.slice(at, at + size));
  return pages;
}

function isTopLevelOnPage(layout: UiLayout, id: string): boolean {
  const found = findItem(layout, id);
  return found?.location.area === "page" && found.location.folderId === undefined;
}

// The folder of `folderId`, or the refusal: gone, not a folder, or in the Dock.
function editableFolder(layout: UiLayout, folderId: string): UiItem | string {
  const found = findItem(layout, folderId);
  if (!found || !isFolder(found.item)) return NO_FOLDER;
  if (found.location.area === "dock") return DOCK_FOLDER_REFUSAL;
  return found.item;
}

function anyFolder(layout: UiLayout, ids: readonly string[]): boolean {
  return ids.some((id) => {
    const found = findItem(layout, id);
    return found !== undefined && isFolder(found.item);
  });
}

// An id for a new folder that no item of the draft uses yet: two folders made within the
// same millisecond must not share one.
function unusedId(layout: UiLayout, wanted: string): string {
  const used = new Set([...allItems(layout), ...(layout.removed ?? [])].map((item) => item.id));
  if (!used.has(wanted)) return wanted;
  for (let n = 2; ; ++n) {
    const id = `${wanted}-${n}`;
    if (!used.has(id)) return id;
  }
}

// ----- the operations ------------------------------------------------------------------

function move(layout: UiLayout, op: Extract<EditOp, { type: "move" }>, limits: GridLimits) {
  const problem = checkSelection(layout, op.ids);
  if (problem) return refuse(problem);
  if (!Number.isInteger(op.toPage) || op.toPage < 0 || op.toPage > layout.pages.length) {
    return refuse(NO_PAGE);
  }
  const taken = takeItems(layout, op.ids);
  const pages = [...taken.layout.pages];
  if (op.toPage === pages.length) pages.push([]);
  pages[op.toPage] = insertBefore(pages[op.toPage]!, taken.items, op.beforeId);
  return checkLayoutAfterEdit({ ...taken.layout, pages }, limits, layout);
}

function movePage(layout: UiLayout, op: Extract<EditOp, { type: "movePage" }>): EditResult {
  const valid = (n: number) => Number.isInteger(n) && n >= 0 && n < layout.pages.length;
  if (!valid(op.from) || !valid(op.to)) return refuse(NO_PAGE);
  if (op.from === op.to) return refuse("The page is already there.");
  const pages = [...layout.pages];
  const [page] = pages.splice(op.from, 1);
  pages.splice(op.to, 0, page!);
  return { ok: true, layout: { ...layout, pages } };
}

function moveToDock(
  layout: UiLayout,
  op: Extract<EditOp, { type: "moveToDock" }>,
  limits: GridLimits,
) {
  const problem = checkSelection(layout, op.ids);
  if (problem) return refuse(problem);
  if (anyFolder(layout, op.ids)) return refuse("Moving folders into the Dock isn't supported yet.");
  if (op.beforeId !== undefined) {
    const topLevelInDock = layout.dock.some((item) => item.id === op.beforeId);
    if (op.ids.includes(op.beforeId) || !topLevelInDock) {
      return refuse("Drop onto an icon in the Dock.");
    }
  }
  const taken = takeItems(layout, op.ids);
  const dock = insertBefore(taken.layout.dock, taken.items, op.beforeId);
  return checkLayoutAfterEdit({ ...taken.layout, dock }, limits, layout);
}

function swapWithDock(layout: UiLayout, op: Extract<EditOp, { type: "swapWithDock" }>) {
  const problem = checkSelection(layout, [op.id, op.dockId]);
  if (problem) return refuse(problem);
  const dockAt = layout.dock.findIndex((item) => item.id === op.dockId);
  if (dockAt < 0) return refuse("Drop onto an icon in the Dock to swap.");
  const found = findItem(layout, op.id)!;
  if (!isTopLevelOnPage(layout, op.id) || isFolder(found.item)) {
    return refuse("Only an icon on a page can be swapped with a Dock icon.");
  }
  const dockItem = layout.dock[dockAt]!;
  const dock = layout.dock.map((item, at) => (at === dockAt ? found.item : item));
  const pages = layout.pages.map((page, at) =>
    at === found.location.page ? page.map((item) => (item.id === op.id ? dockItem : item)) : page,
  );
  return { ok: true as const, layout: { ...layout, dock, pages } };
}

// The checks that moveIntoFolder and moveInFolder share: the folder, then the selection.
function folderTarget(
  layout: UiLayout,
  ids: readonly string[],
  folderId: string,
): UiItem | string {
  const problem = checkSelection(layout, ids);
  if (problem) return problem;
  if (ids.includes(folderId)) return FOLDER_IN_ITSELF;
  const folder = editableFolder(layout, folderId);
  if (typeof folder === "string") return folder;
  if (anyFolder(layout, ids)) return NO_NESTING;
  return folder;
}

function moveIntoFolder(
  layout: UiLayout,
  op: Extract<EditOp, { type: "moveIntoFolder" }>,
  limits: GridLimits,
) {
  const target = folderTarget(layout, op.ids, op.folderId);
  if (typeof target === "string") return refuse(target);
  const taken = takeItems(layout, op.ids);
  const folder = findItem(taken.layout, op.folderId)?.item;
  if (!folder) return refuse(NO_FOLDER);
  const grown = addToFolder(folder, taken.items, limits);
  if (!grown) return refuse(folderFullRefusal(folder.name));
  return checkLayoutAfterEdit(replaceItem(taken.layout, op.folderId, grown), limits, layout);
}

function moveInFolder(
  layout: UiLayout,
  op: Extract<EditOp, { type: "moveInFolder" }>,
  limits: GridLimits,
) {
  const target = folderTarget(layout, op.ids, op.folderId);
  if (typeof target === "string") return refuse(target);
  if (op.beforeId !== undefined && op.ids.includes(op.beforeId)) {
    return refuse("Drop onto a different icon.");
  }
  const taken = takeItems(layout, op.ids);
  const folder = findItem(taken.layout, op.folderId)?.item;
  if (!folder) return refuse("A folder needs at least one other icon to rearrange.");
  const pages = [...(folder.pages ?? [])];
  let page = Math.min(Math.max(Number.isInteger(op.page) ? op.page : 0, 0), pages.length);
  if (op.beforeId !== undefined) {
    page = pages.findIndex((children) => children.some((child) => child.id === op.beforeId));
    if (page < 0) return refuse("That icon is no longer in this folder.");
  }
  if (page === pages.length) pages.push([]);
  pages[page] = insertBefore(pages[page]!, taken.items, op.beforeId);
  if (pages[page]!.length > limits.folderPage) {
    return refuse(
      `Folder page ${page + 1} is full (${limits.folderPage} icons). Move an icon off it first.`,
    );
  }
  if (pages.length > limits.folderPages) return refuse(folderFullRefusal(folder.name));
  const moved = replaceItem(taken.layout, op.folderId, { ...folder, pages });
  return checkLayoutAfterEdit(moved, limits, layout);
}

function createFolder(
  layout: UiLayout,
  op: Extract<EditOp, { type: "createFolder" }>,
  limits: GridLimits,
) {
  const name = normalizeFolderName(op.name);
  if (name === undefined) return refuse(FOLDER_NAME_RULE);
  if (op.ids.includes(op.targetId)) return refuse("Drop onto a different icon to make a folder.");
  const problem = checkSelection(layout, [...op.ids, op.targetId]);
  if (problem) return refuse(problem);
  if (anyFolder(layout, [op.targetId, ...op.ids])) return refuse(NO_NESTING);
  const target = findItem(layout, op.targetId)!;
  if (target.location.folderId !== undefined) {
    return refuse("Drop onto an icon on a page, not inside a folder.");
  }
  if (target.location.area === "dock") return refuse("Making folders in the Dock isn't supported yet.");
  const taken = takeItems(layout, op.ids);
  const members = [target.item, ...taken.items];
  if (members.length > limits.folderPage * limits.folderPages) {
    return refuse("Too many items for one folder.");
  }
  const folder: UiItem = {
    id: unusedId(layout, op.newId),
    kind: "folder",
    name,
    pages: chunk(members, limits.folderPage),
  };
  return checkLayoutAfterEdit(replaceItem(taken.layout, op.targetId, folder), limits, layout);
}

function renameFolder(layout: UiLayout, op: Extract<EditOp, { type: "renameFolder" }>) {
  const name = normalizeFolderName(op.name);
  if (name === undefined) return refuse(FOLDER_NAME_RULE);
  const folder = editableFolder(layout, op.folderId);
  if (typeof folder === "string") return refuse(folder);
  // Giving a folder the name it already shows is no rename, so an unnamed folder
  // "renamed" to the name it is shown with still keeps having none on the phone.
  const renamed = folder.renamed || name !== folder.name;
  const next: UiItem = { ...folder, name, ...(renamed && { renamed: true as const }) };
  return { ok: true as const, layout: replaceItem(layout, op.folderId, next) };
}

function removeFromHomeScreen(
  layout: UiLayout,
  op: Extract<EditOp, { type: "removeFromHomeScreen" }>,
  limits: GridLimits,
) {
  const problem = checkSelection(layout, op.ids);
  if (problem) return refuse(problem);
  for (const id of op.ids) {
    const { item, location } = findItem(layout, id)!;
    if (location.area === "dock") return refuse(DOCK_REMOVAL_REFUSAL);
    if (readFromDock(item)) return refuse(DOCK_APP_REMOVAL_LATER);
    if (isFolder(item)) {
      return refuse(
        "Remove the apps inside a folder instead; the folder disappears when it's empty.",
      );
    }
    if (item.kind === "webclip") {
      return refuse(
        "iOS puts web shortcuts back when they're removed from a computer. Delete it on your iPhone: touch and hold it, then Delete Bookmark.",
      );
    }
  }
  const taken = takeItems(layout, op.ids);
  const removed = [...(layout.removed ?? []), ...taken.items];
  return checkLayoutAfterEdit({ ...taken.layout, removed }, limits, layout);
}

function ungroupFolder(
  layout: UiLayout,
  op: Extract<EditOp, { type: "ungroupFolder" }>,
  limits: GridLimits,
) {
  const folder = editableFolder(layout, op.folderId);
  if (typeof folder === "string") return refuse(folder);
  const children = (folder.pages ?? []).flat();
  // A locked item inside the folder has to stay inside it.
  if (children.some((child) => !isMovable(child))) return refuse(LOCKED_REFUSAL);
  const page = findItem(layout, op.folderId)!.location.page;
  const next = replaceTopLevel(layout, op.folderId, children);
  if (pageUsage(next.pages[page]!) > limits.page) {
    return refuse(
      `Page ${page + 1} doesn't have room for ${children.length} icons. Move some icons out first.`,
    );
  }
  return { ok: true as const, layout: next };
}

/** The next draft, or the reason the edit was refused. Never changes `layout`. */
export function applyEdit(layout: UiLayout, op: EditOp, limits: GridLimits): EditResult {
  switch (op.type) {
    case "move":
      return move(layout, op, limits);
    case "movePage":
      return movePage(layout, op);
    case "moveToDock":
      return moveToDock(layout, op, limits);
    case "swapWithDock":
      return swapWithDock(layout, op);
    case "moveIntoFolder":
      return moveIntoFolder(layout, op, limits);
    case "moveInFolder":
      return moveInFolder(layout, op, limits);
    case "createFolder":
      return createFolder(layout, op, limits);
    case "renameFolder":
      return renameFolder(layout, op);
    case "removeFromHomeScreen":
      return removeFromHomeScreen(layout, op, limits);
    case "ungroupFolder":
      return ungroupFolder(layout, op, limits);
  }
}
