// What a drag means: the dragged items, the drop target under the pointer, the zone of the
// target cell the pointer is in, and the edit (or message, or folder dialog) a drop there
// gives. Pure functions of the draft, so the canvas only measures and the editor only runs
// what comes out.
import { findItem, isFolder, type GridLimits, type Page, type UiLayout } from "../model/draft";
import type { EditOp } from "../model/edits";

export type Zone = "before" | "after" | "combine";

/** A place a drag can end: a cell (on a page, in the Dock, in the folder view), a page or
 * the new-page zone (the index past the last page), the folder view of a folder, or one
 * folder page in it. */
export type DropTarget =
  | { readonly kind: "item"; readonly id: string }
  | { readonly kind: "page"; readonly index: number }
  | { readonly kind: "folder"; readonly folderId: string }
  | { readonly kind: "folderPage"; readonly folderId: string; readonly page: number };

export interface Hover {
  readonly target: DropTarget;
  readonly zone: Zone | null;
}

/** A target's name among the others, for registering and looking it up; never read back. */
export function targetKey(target: DropTarget): string {
  switch (target.kind) {
    case "item":
      return `item:${target.id}`;
    case "page":
      return `page:${target.index}`;
    case "folder":
      return `folder:${target.folderId}`;
    case "folderPage":
      return `fpage:${target.folderId}:${target.page}`;
  }
}

export const NO_NESTING_TOAST = "Folders can't go inside other folders.";
export const dockFullDragToast = (limit: number) =>
  `The Dock is full (${limit} icons). Drag one icon onto a Dock icon to swap, or drag one out first.`;

/** The items a drag moves: the selection when the grabbed item is part of it. */
export function draggedIds(selection: readonly string[], grabbedId: string): string[] {
  return selection.includes(grabbedId) ? [...selection] : [grabbedId];
}

const KIND_ORDER: readonly DropTarget["kind"][] = ["item", "folderPage", "folder", "page"];

/** Of the targets under the pointer (topmost first), an icon wins over the folder page, the
 * folder or the page around it; ties keep the order they came in. */
export function chooseTarget<T extends { readonly target: DropTarget }>(under: readonly T[]): T | null {
  let best: T | null = null;
  for (const candidate of under) {
    if (best === null || KIND_ORDER.indexOf(candidate.target.kind) < KIND_ORDER.indexOf(best.target.kind)) {
      best = candidate;
    }
  }
  return best;
}

function inDock(layout: UiLayout, id: string): boolean {
  return layout.dock.some((item) => item.id === id);
}

/** The zone of a target for the dragged items; `across` is the pointer's horizontal place
 * in the target cell, 0 at its left edge and 1 at its right. */
export function dropZone(
  layout: UiLayout,
  limits: GridLimits,
  dragged: readonly string[],
  target: DropTarget | null,
  across: number,
): Zone | null {
  if (target === null) return null;
  if (target.kind !== "item") return "combine";
  const found = dragged.includes(target.id) ? undefined : findItem(layout, target.id);
  if (!found) return null;
  const half: Zone = across < 0.5 ? "before" : "after";
  if (found.location.folderId !== undefined) return half;
  if (found.location.area === "dock") {
    const incoming = dragged.filter((dragId) => !inDock(layout, dragId)).length;
    if (layout.dock.length + incoming <= limits.dock) return half;
    return dragged.length === 1 && incoming === 1 ? "combine" : null;
  }
  if (across < 0.28) return "before";
  if (across > 0.72) return "after";
  return found.item.kind === "widget" || found.item.kind === "unknown" ? "before" : "combine";
}

export type DropAction =
  | { readonly kind: "none" }
  | { readonly kind: "edit"; readonly op: EditOp }
  | { readonly kind: "toast"; readonly text: string }
  | { readonly kind: "newFolder"; readonly targetId: string; readonly ids: readonly string[] };

const NOTHING: DropAction = { kind: "none" };
const edit = (op: EditOp): DropAction => ({ kind: "edit", op });

// The first item after `index` that is not being dragged, where the moved items go before.
function nextStay(items: Page, index: number, dragged: readonly string[]): string | undefined {
  return items.slice(index + 1).find((item) => !dragged.includes(item.id))?.id;
}

/** What a drop on the target with its zone does. */
export function dropAction(
  layout: UiLayout,
  limits: GridLimits,
  dragged: readonly string[],
  target: DropTarget | null,
  zone: Zone | null,
): DropAction {
  if (target === null || dragged.length === 0) return NOTHING;
  const ids = [...dragged];
  if (zone === null) {
    return target.kind === "item" && inDock(layout, target.id) && !dragged.includes(target.id)
      ? { kind: "toast", text: dockFullDragToast(limits.dock) }
      : NOTHING;
  }
  switch (target.kind) {
    case "page":
      return edit({ type: "move", ids, toPage: target.index });
    case "folderPage":
      return edit({ type: "moveInFolder", ids, folderId: target.folderId, page: target.page });
    case "folder":
      return edit({ type: "moveIntoFolder", ids, folderId: target.folderId });
    case "item":
      break;
  }
  const found = findItem(layout, target.id);
  if (!found) return NOTHING;
  const { item, location } = found;

  if (location.folderId !== undefined) {
    const folder = findItem(layout, location.folderId)!.item;
    const page = location.folderPage ?? 0;
    const beforeId = zone === "after" ? nextStay(folder.pages![page]!, location.index, dragged) : item.id;
    return edit({ type: "moveInFolder", ids, folderId: folder.id, page, ...(beforeId && { beforeId }) });
  }
  if (location.area === "dock") {
    if (zone === "combine") return edit({ type: "swapWithDock", id: ids[0]!, dockId: item.id });
    const beforeId = zone === "after" ? nextStay(layout.dock, location.index, dragged) : item.id;
    return edit({ type: "moveToDock", ids, ...(beforeId && { beforeId }) });
  }
  if (zone === "combine") {
    if (isFolder(item)) return edit({ type: "moveIntoFolder", ids, folderId: item.id });
    const carriesFolder = ids.some((id) => {
      const dragItem = findItem(layout, id)?.item;
      return dragItem !== undefined && isFolder(dragItem);
    });
    if (carriesFolder) return { kind: "toast", text: NO_NESTING_TOAST };
    return { kind: "newFolder", targetId: item.id, ids };
  }
  const pageItems = layout.pages[location.page]!;
  const beforeId = zone === "after" ? nextStay(pageItems, location.index, dragged) : item.id;
  return edit({ type: "move", ids, toPage: location.page, ...(beforeId && { beforeId }) });
}
