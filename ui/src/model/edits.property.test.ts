// Random edit sequences, valid and invalid, over drafts that hold every kind of item: each
// accepted edit keeps the draft's invariants, each refused one changes nothing, and the
// history walks back to the start and forward to the end.
import fc from "fast-check";
import { describe, expect, it } from "vitest";

import { buildDemoLayout } from "./demo";
import {
  allItems,
  DEFAULT_GRID_LIMITS,
  isFolder,
  isMovable,
  pageUsage,
  type GridLimits,
  type UiItem,
  type UiLayout,
} from "./draft";
import { applyToHistory, createHistory, redo, undo, type DraftHistory } from "./history";
import { parseDraft } from "./testing/draftText";
import { randomEdits } from "./testing/randomEdits";

const TIGHT: GridLimits = { rows: 2, columns: 3, page: 6, dock: 2, folderPage: 3, folderPages: 2 };

const FIXTURES: { name: string; draft: UiLayout; limits: GridLimits }[] = [
  {
    name: "every kind of item",
    draft: parseDraft(
      "a b [D: c d] | w2x2 e f [F: g h / i] @clip | w4x2 j ?u k [N: l ?nested] | | w4x4 m [U=Folder: n o] | " +
        "p1 p2 p3 p4 p5 p6 p7 p8 p9 p10 p11 p12 p13 p14 p15 p16 p17 p18 p19 p20 p21 p22 w2x2b",
    ),
    limits: DEFAULT_GRID_LIMITS,
  },
  {
    name: "tight limits",
    draft: parseDraft("a [D: b] | w2x2 c d | e f [F: g h i / j] ?u | k l m n o p q | w4x2 | [U=Folder: r]"),
    limits: TIGHT,
  },
  { name: "the demo layout", draft: buildDemoLayout(), limits: DEFAULT_GRID_LIMITS },
];

function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === "object" && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const child of Object.values(value)) deepFreeze(child);
  }
  return value;
}

function leafIds(layout: UiLayout): string[] {
  return [...allItems(layout), ...(layout.removed ?? [])]
    .filter((item) => !isFolder(item))
    .map((item) => item.id)
    .sort();
}

// Where a locked item stands: the Dock, a folder, or a page; and which locked items share
// its page.
function lockedPlaces(layout: UiLayout): Map<string, string> {
  const places = new Map<string, string>();
  const visit = (items: readonly UiItem[], container: string) => {
    const lockedHere = items.filter((item) => !isMovable(item)).map((item) => item.id).sort().join(",");
    for (const item of items) {
      if (!isMovable(item)) places.set(item.id, container === "page" ? `page with ${lockedHere}` : container);
      for (const children of item.pages ?? []) {
        for (const child of children) if (!isMovable(child)) places.set(child.id, `folder ${item.id}`);
      }
    }
  };
  visit(layout.dock, "dock");
  for (const page of layout.pages) visit(page, "page");
  return places;
}

function overFull(layout: UiLayout, limits: GridLimits): number[] {
  return layout.pages.map(pageUsage).filter((used) => used > limits.page);
}

function checkInvariants(before: UiLayout, after: UiLayout, start: UiLayout, limits: GridLimits): void {
  const ids = [...allItems(after), ...(after.removed ?? [])].map((item) => item.id);
  expect(new Set(ids).size).toBe(ids.length);
  for (const item of allItems(after)) {
    if (isFolder(item)) expect((item.pages ?? []).flat().some(isFolder)).toBe(false);
  }
  expect(leafIds(after)).toEqual(leafIds(start));
  expect(lockedPlaces(after)).toEqual(lockedPlaces(start));

  expect(after.dock.length).toBeLessThanOrEqual(limits.dock);
  const fullBefore = overFull(before, limits);
  const fullAfter = overFull(after, limits);
  expect(fullAfter.length).toBeLessThanOrEqual(fullBefore.length);
  for (const used of fullAfter) expect(used).toBeLessThanOrEqual(Math.max(...fullBefore));
  for (const item of allItems(after)) {
    if (!isFolder(item)) continue;
    expect(item.pages!.length).toBeLessThanOrEqual(limits.folderPages);
    for (const page of item.pages!) expect(page.length).toBeLessThanOrEqual(limits.folderPage);
  }
}

describe("random edit sequences", () => {
  it.each(FIXTURES)("keep the draft whole: $name", ({ draft, limits }) => {
    const start = deepFreeze(draft);
    const snapshot = structuredClone(start);
    fc.assert(
      fc.property(randomEdits(start), (ops) => {
        let history: DraftHistory = createHistory(start);
        let accepted = 0;
        for (const op of ops) {
          const before = history.present;
          const { history: next, result } = applyToHistory(history, op, limits);
          if (!result.ok) {
            expect(next).toBe(history);
            continue;
          }
          deepFreeze(result.layout);
          checkInvariants(before, result.layout, start, limits);
          history = next;
          ++accepted;
        }
        const last = history.present;
        for (let n = 0; n < accepted; ++n) history = undo(history);
        expect(history.present).toEqual(snapshot);
        for (let n = 0; n < accepted; ++n) history = redo(history);
        expect(history.present).toBe(last);
      }),
      { seed: 2126, numRuns: 300 },
    );
  }, 60_000);
});
