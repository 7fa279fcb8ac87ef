// What a drag means: the dragged items, the drop target under the pointer, the zone of the
// target cell the pointer is in, and the edit (or message, or folder dialog) a drop there
// gives. Pure functions of the draft, so the canvas only measures and the editor only runs
// what comes out.
import { pointerWithin, type CollisionDetection } from "@dnd-kit/core";

import { findItem, isFolder, type GridLimits, type Page, type UiLayout } from "../model/draft";
import type { EditOp } from "../model/edits";

export type Zone = "before" | "after" | "combine";

export interface Hover {
  readonly targetId: string;
  readonly zone: Zone | null;
}

export const ITEM_TARGET = "item:";
export const PAGE_TARGET = "page:";
export const FOLDER_TARGET = "folder:";
export const FOLDER_PAGE_TARGET = "fpage:";
export const DRAG_SOURCE = "drag:";

export const itemTarget = (id: string) => `${ITEM_TARGET}${id}`;
export const pageTarget = (index: number) => `${PAGE_TARGET}${index}`;
export const folderTarget = (folderId: string) => `${FOLDER_TARGET}${folderId}`;
export const folderPageTarget = (folderId: string, page: number) => `${FOLDER_PAGE_TARGET}${folderId}:${page}`;

export const NO_NESTING_TOAST = "Folders can't go inside other folders.";
export const dockFullDragToast = (limit: number) =>
  `The Dock is full (${limit} icons). Drag one icon onto a Dock icon to swap, or drag one out first.`;

/** The items a drag moves: the selection when the grabbed item is part of it. */
export function draggedIds(selection: readonly string[], grabbedId: string): string[] {
  return selection.includes(grabbedId) ? [...selection] : [grabbedId];
}

const PREFIX_ORDER = [ITEM_TARGET, FOLDER_PAGE_TARGET, FOLDER_TARGET, PAGE_TARGET];

function prefixRank(id: string): number {
  const rank = PREFIX_ORDER.findIndex((prefix) => id.startsWith(prefix));
  return rank < 0 ? PREFIX_ORDER.length : rank;
}

/** Of the targets under the pointer (nearest first), an icon wins over the folder page,
 * the folder or the page around it; ties keep dnd-kit's order. */
export const chooseTarget: CollisionDetection = (args) =>
  pointerWithin(args)
    .map((collision, at) => ({ collision, at, rank: prefixRank(String(collision.id)) }))
    .sort((a, b) => a.rank - b.rank || a.at - b.at)
    .map(({ collision }) => collision);

function inDock(layout: UiLayout, id: string): boolean {
  return layout.dock.some((item) => item.id === id);
}

/** The zone of a target for the dragged items; `across` is the pointer's horizontal place
 * in the target cell, 0 at its left edge and 1 at its right. */
export function dropZone(
  layout: UiLayout,
  limits: GridLimits,
  dragged: readonly string[],
  targetId: string | null,
  across: number,
): Zone | null {
  if (targetId === null) return null;
  if (!targetId.startsWith(ITEM_TARGET)) return "combine";
  const id = targetId.slice(ITEM_TARGET.length);
  const found = dragged.includes(id) ? undefined : findItem(layout, id);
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
  targetId: string | null,
  zone: Zone | null,
): DropAction {
  if (targetId === null || dragged.length === 0) return NOTHING;
  const ids = [...dragged];
  if (zone === null) {
    const id = targetId.startsWith(ITEM_TARGET) ? targetId.slice(ITEM_TARGET.length) : "";
    return inDock(layout, id) && !dragged.includes(id)
      ? { kind: "toast", text: dockFullDragToast(limits.dock) }
      : NOTHING;
  }
  if (targetId.startsWith(PAGE_TARGET)) {
    const toPage = Number(targetId.slice(PAGE_TARGET.length));
    return Number.isInteger(toPage) ? edit({ type: "move", ids, toPage }) : NOTHING;
  }
  if (targetId.startsWith(FOLDER_PAGE_TARGET)) {
    const rest = targetId.slice(FOLDER_PAGE_TARGET.length);
    const colon = rest.lastIndexOf(":");
    const page = Number(rest.slice(colon + 1));
    if (colon < 0 || !Number.isInteger(page)) return NOTHING;
    return edit({ type: "moveInFolder", ids, folderId: rest.slice(0, colon), page });
  }
  if (targetId.startsWith(FOLDER_TARGET)) {
    return edit({ type: "moveIntoFolder", ids, folderId: targetId.slice(FOLDER_TARGET.length) });
  }
  if (!targetId.startsWith(ITEM_TARGET)) return NOTHING;
  const found = findItem(layout, targetId.slice(ITEM_TARGET.length));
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
