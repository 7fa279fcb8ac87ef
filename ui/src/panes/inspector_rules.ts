// What the details pane shows for a selection and an inspected item, apart from the screen:
// the items a Move, New folder, Remove or deletion check would act on, and which sections
// appear.
import { allItems, findItem, isFolder, type FoundItem, type UiItem, type UiLayout } from "../model/draft";
import { folderItemCount } from "./sidebar_rules";

export interface Inspection {
  /** The inspected item, when it is still in the draft. */
  readonly inspected: FoundItem | undefined;
  /** The inspected item when it is a folder. */
  readonly folder: UiItem | undefined;
  /** Selected items that exist. */
  readonly selected: readonly FoundItem[];
  /** Selected items inside the inspected folder. */
  readonly inFolder: readonly UiItem[];
  /** What Move acts on: page items (top level or in a page folder), Dock apps and web clips. */
  readonly movable: readonly string[];
  /** Apps of the movable selection that lie on a page. */
  readonly removable: readonly UiItem[];
  /** Removable apps the phone lets the user delete. */
  readonly candidates: readonly UiItem[];
  /** Top-level page items that are not folders, in layout order. */
  readonly folderCandidates: readonly string[];
}

function isMovableSelection({ item, location }: FoundItem): boolean {
  if (item.kind === "widget" || item.kind === "unknown") return false;
  if (location.area === "page") return true;
  return location.folderId === undefined && (item.kind === "app" || item.kind === "webclip");
}

export function inspect(
  layout: UiLayout,
  selection: readonly string[],
  inspectedId: string | null,
  deletable: ReadonlySet<string>,
): Inspection {
  const inspected = inspectedId === null ? undefined : findItem(layout, inspectedId);
  const folder = inspected && isFolder(inspected.item) ? inspected.item : undefined;
  const selected = selection.flatMap((id) => findItem(layout, id) ?? []);
  const inFolder = folder ? selected.filter((found) => found.location.folderId === folder.id).map((f) => f.item) : [];
  const movableFound = selected.filter(isMovableSelection);
  const onPage = movableFound.filter((found) => found.location.area === "page");
  const removable = onPage.filter((found) => found.item.kind === "app").map((found) => found.item);
  const topLevel = new Set(
    onPage.filter((found) => found.location.folderId === undefined && !isFolder(found.item)).map((f) => f.item.id),
  );
  const folderCandidates = topLevel.size === 0 ? [] : allItems(layout).flatMap((item) => (topLevel.has(item.id) ? [item.id] : []));
  return {
    inspected,
    folder,
    selected,
    inFolder,
    movable: movableFound.map((found) => found.item.id),
    removable,
    candidates: removable.filter((item) => item.bundleId !== undefined && deletable.has(item.bundleId)),
    folderCandidates,
  };
}

export type Section =
  | "intro"
  | "several"
  | "item"
  | "folderView"
  | "inFolder"
  | "selected"
  | "move"
  | "newFolder"
  | "remove"
  | "delete";

/** The sections shown, in order. The controls for the selection always stand under a
 * heading that names it: the several items, the inspected item itself, the items selected
 * in the inspected folder, or else the selection on its own ("selected"). */
export function sections(view: Inspection): Section[] {
  const shown: Section[] = [];
  const { inspected, folder, selected } = view;
  if (!inspected && selected.length === 0) shown.push("intro");
  const several = selected.length > 1 && !folder;
  if (several) shown.push("several");
  if (inspected && (selected.length <= 1 || folder)) {
    shown.push("item");
    if (folder && inspected.location.area === "page") shown.push("folderView");
  }
  const itself = selected.length === 1 && selected[0]!.item.id === inspected?.item.id;
  if (view.inFolder.length > 0 && view.inFolder.length === selected.length) shown.push("inFolder");
  else if (selected.length > 0 && !several && !itself) shown.push("selected");
  if (view.movable.length > 0) shown.push("move");
  if (view.folderCandidates.length > 0 && view.folderCandidates.length === view.movable.length) shown.push("newFolder");
  if (view.removable.length > 0) shown.push("remove");
  if (view.candidates.length > 0) shown.push("delete");
  return shown;
}

/** The kind and place line of the inspected item. */
export function kindLine(layout: UiLayout, { item, location }: FoundItem): string {
  const kind =
    item.kind === "folder"
      ? `Folder · ${folderItemCount(item)} items`
      : item.kind === "webclip"
        ? "Web shortcut"
        : item.kind === "app"
          ? "App"
          : "Preserved item";
  const place = location.area === "dock" ? "Dock" : `Page ${location.page + 1}`;
  const folderName = location.folderId === undefined ? undefined : findItem(layout, location.folderId)?.item.name;
  return `${kind} · ${place}${folderName === undefined ? "" : ` · in ${folderName}`}`;
}
