// Random edit sequences over a draft, valid and invalid alike: ids of the draft's own items
// (folders more often where a folder is wanted), ids that name nothing, pages out of range
// and folder names that break the rule.
import fc from "fast-check";

import { allItems, isFolder, isMovable, type UiLayout } from "../draft";
import type { EditOp } from "../edits";

const NEW_IDS = ["new:1", "new:2", "new:3"];
const VALID_NAMES = ["Games", " Work ", "Folder", "y".repeat(40)];
const INVALID_NAMES = ["", "   ", "x".repeat(41)];

export function randomEdits(draft: UiLayout, maxLength = 40): fc.Arbitrary<EditOp[]> {
  const items = allItems(draft);
  const pool = [...items.map((item) => item.id), ...NEW_IDS, "gone"];
  const folders = [...items.filter(isFolder).map((item) => item.id), ...NEW_IDS];
  const movable = items.filter(isMovable).map((item) => item.id);
  const id = fc.oneof({ weight: 5, arbitrary: fc.constantFrom(...movable) }, { weight: 1, arbitrary: fc.constantFrom(...pool) });
  const folderId = fc.oneof({ weight: 3, arbitrary: fc.constantFrom(...folders) }, { weight: 1, arbitrary: id });
  const ids = fc.oneof(
    { weight: 12, arbitrary: fc.uniqueArray(id, { minLength: 1, maxLength: 3 }) },
    { weight: 1, arbitrary: fc.constant([]) },
  );
  const dockId = fc.oneof(
    { weight: 3, arbitrary: fc.constantFrom(...draft.dock.map((item) => item.id), "gone") },
    { weight: 1, arbitrary: id },
  );
  const children = items.flatMap((item) => (item.pages ?? []).flat()).map((child) => child.id);
  const child = fc.oneof({ weight: 2, arbitrary: fc.constantFrom(...children, "gone") }, { weight: 1, arbitrary: id });
  const childIds = fc.uniqueArray(child, { minLength: 1, maxLength: 2 });
  const page = fc.integer({ min: -1, max: draft.pages.length + 1 });
  const name = fc.oneof(
    { weight: 3, arbitrary: fc.constantFrom(...VALID_NAMES) },
    { weight: 1, arbitrary: fc.constantFrom(...INVALID_NAMES) },
  );
  const before = fc.option(id, { nil: undefined, freq: 2 });
  const withBefore = <T extends object>(op: T, beforeId: string | undefined) =>
    beforeId === undefined ? op : { ...op, beforeId };

  const op: fc.Arbitrary<EditOp> = fc.oneof(
    { weight: 4, arbitrary: fc.tuple(ids, page, before).map(([ids, toPage, b]) => withBefore({ type: "move" as const, ids, toPage }, b)) },
    fc.tuple(page, page).map(([from, to]) => ({ type: "movePage" as const, from, to })),
    { weight: 2, arbitrary: fc.tuple(ids, before).map(([ids, b]) => withBefore({ type: "moveToDock" as const, ids }, b)) },
    fc.tuple(id, dockId).map(([id, dockId]) => ({ type: "swapWithDock" as const, id, dockId })),
    { weight: 2, arbitrary: fc.tuple(ids, folderId).map(([ids, folderId]) => ({ type: "moveIntoFolder" as const, ids, folderId })) },
    {
      weight: 2,
      arbitrary: fc
        .tuple(childIds, folderId, fc.integer({ min: -1, max: 4 }), fc.option(child, { nil: undefined, freq: 2 }))
        .map(([ids, folderId, page, b]) => withBefore({ type: "moveInFolder" as const, ids, folderId, page }, b)),
    },
    {
      weight: 2,
      arbitrary: fc
        .tuple(ids, id, name, fc.constantFrom(...NEW_IDS))
        .map(([ids, targetId, name, newId]) => ({ type: "createFolder" as const, ids, targetId, name, newId })),
    },
    fc.tuple(folderId, name).map(([folderId, name]) => ({ type: "renameFolder" as const, folderId, name })),
    { weight: 2, arbitrary: ids.map((ids) => ({ type: "removeFromHomeScreen" as const, ids })) },
    folderId.map((folderId) => ({ type: "ungroupFolder" as const, folderId })),
  );
  return fc.array(op, { maxLength, size: "max" });
}
