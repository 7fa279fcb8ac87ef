import { describe, expect, it } from "vitest";

import { DEFAULT_GRID_LIMITS, findItem, type GridLimits, type UiItem, type UiLayout } from "./draft";
import { applyEdit, type EditOp } from "./edits";
import { parseDraft, printDraft } from "./testing/draftText";

// Pages of 4 spaces, a Dock of 2, folder pages of 2 icons and folders of 2 pages.
const TIGHT: GridLimits = { rows: 2, columns: 2, page: 4, dock: 2, folderPage: 2, folderPages: 2 };

type Outcome = string | { refused: string };

function outcome(draft: UiLayout, op: EditOp, limits: GridLimits): Outcome {
  const result = applyEdit(draft, op, limits);
  return result.ok ? printDraft(result.layout) : { refused: result.reason };
}

const WEB_CLIP_TEXT =
  "iOS puts web shortcuts back when they're removed from a computer. Delete it on your iPhone: touch and hold it, then Delete Bookmark.";

// [draft, op, limits, the next draft or the refusal]
const CASES: [string, EditOp, GridLimits, Outcome][] = [
  // move
  ["| a b | c", { type: "move", ids: ["a"], toPage: 1 }, DEFAULT_GRID_LIMITS, "| b | c a"],
  ["| a b | c", { type: "move", ids: ["c"], toPage: 0, beforeId: "b" }, DEFAULT_GRID_LIMITS, "| a c b"],
  ["| a b | c", { type: "move", ids: ["b"], toPage: 2 }, DEFAULT_GRID_LIMITS, "| a | c | b"],
  ["| a b c | d", { type: "move", ids: ["c", "a"], toPage: 1 }, DEFAULT_GRID_LIMITS, "| b | d a c"],
  ["| a b | c", { type: "move", ids: ["a"], toPage: 0, beforeId: "a" }, DEFAULT_GRID_LIMITS, "| b a | c"],
  ["| [F: a / b] c", { type: "move", ids: ["a"], toPage: 0 }, DEFAULT_GRID_LIMITS, "| [F: b] c a"],
  ["| [F: a] b | c", { type: "move", ids: ["a"], toPage: 1 }, DEFAULT_GRID_LIMITS, "| b | c a"],
  ["| w4x4 a | b", { type: "move", ids: ["b"], toPage: 0, beforeId: "a" }, DEFAULT_GRID_LIMITS, "| w4x4 b a"],
  ["| a b c d e | f", { type: "move", ids: ["e"], toPage: 1 }, TIGHT, "| a b c d | f e"],
  ["| a b c d e | f g", { type: "move", ids: ["g"], toPage: 1, beforeId: "f" }, TIGHT, "| a b c d e | g f"],
  ["| a b c d e | f", { type: "move", ids: ["f"], toPage: 0 }, TIGHT, { refused: "Page 1 is full (4 spaces)." }],
  ["| w2x2 | a", { type: "move", ids: ["a"], toPage: 0 }, TIGHT,
    { refused: "Page 1 is full (4 spaces). A small widget takes 4 spaces, a medium one 8 and a large one 16." }],
  ["| a", { type: "move", ids: [], toPage: 0 }, DEFAULT_GRID_LIMITS, { refused: "Nothing selected." }],
  ["| a", { type: "move", ids: ["a", "gone"], toPage: 0 }, DEFAULT_GRID_LIMITS,
    { refused: "An item in the selection no longer exists." }],
  ["| a w2x2", { type: "move", ids: ["a", "w2x2"], toPage: 1 }, DEFAULT_GRID_LIMITS,
    { refused: "This item will be preserved. Editing it is not supported." }],
  ["[D: a] | b", { type: "move", ids: ["a"], toPage: 0 }, DEFAULT_GRID_LIMITS,
    { refused: "Folders in the Dock can be reordered, but moving or editing them isn't supported yet." }],
  ["| a | b", { type: "move", ids: ["a"], toPage: 3 }, DEFAULT_GRID_LIMITS, { refused: "That page doesn't exist." }],
  // movePage
  ["| a | b | c", { type: "movePage", from: 0, to: 2 }, DEFAULT_GRID_LIMITS, "| b | c | a"],
  ["| a | | c", { type: "movePage", from: 2, to: 0 }, DEFAULT_GRID_LIMITS, "| c | a |"],
  ["| a | b", { type: "movePage", from: 1, to: 1 }, DEFAULT_GRID_LIMITS, { refused: "The page is already there." }],
  // moveToDock
  ["a b | c d", { type: "moveToDock", ids: ["c"], beforeId: "b" }, DEFAULT_GRID_LIMITS, "a c b | d"],
  ["a b c d | e", { type: "moveToDock", ids: ["d"], beforeId: "a" }, DEFAULT_GRID_LIMITS, "d a b c | e"],
  ["a b c d | e f", { type: "moveToDock", ids: ["e"] }, DEFAULT_GRID_LIMITS,
    { refused: "The Dock is full (4 icons). Drop onto a Dock icon to swap, or drag one out first." }],
  ["| a", { type: "moveToDock", ids: ["a"] }, DEFAULT_GRID_LIMITS,
    { refused: "The Home Screen needs at least one page." }],
  ["| [F: a]", { type: "moveToDock", ids: ["F"] }, DEFAULT_GRID_LIMITS,
    { refused: "Moving folders into the Dock isn't supported yet." }],
  ["a [D: b] | c", { type: "moveToDock", ids: ["c"], beforeId: "b" }, DEFAULT_GRID_LIMITS,
    { refused: "Drop onto an icon in the Dock." }],
  // swapWithDock
  ["a b | c d", { type: "swapWithDock", id: "c", dockId: "a" }, TIGHT, "c b | a d"],
  ["a | b c", { type: "swapWithDock", id: "b", dockId: "c" }, DEFAULT_GRID_LIMITS,
    { refused: "Drop onto an icon in the Dock to swap." }],
  ["a | [F: b] c", { type: "swapWithDock", id: "b", dockId: "a" }, DEFAULT_GRID_LIMITS,
    { refused: "Only an icon on a page can be swapped with a Dock icon." }],
  // moveIntoFolder
  ["| [F: a b] c d", { type: "moveIntoFolder", ids: ["c"], folderId: "F" }, TIGHT, "| [F: a b / c] d"],
  ["| [F: a b] c", { type: "moveIntoFolder", ids: ["a"], folderId: "F" }, DEFAULT_GRID_LIMITS, "| [F: b a] c"],
  ["| [F: a] b", { type: "moveIntoFolder", ids: ["F", "b"], folderId: "F" }, DEFAULT_GRID_LIMITS,
    { refused: "A folder can't go inside itself." }],
  ["| [F: a] b", { type: "moveIntoFolder", ids: ["a"], folderId: "F" }, DEFAULT_GRID_LIMITS,
    { refused: "That folder no longer exists." }],
  ["| [F: a] [G: b] c", { type: "moveIntoFolder", ids: ["c", "G"], folderId: "F" }, DEFAULT_GRID_LIMITS,
    { refused: "Folders can't go inside other folders." }],
  ["| [F: a b / c d] e", { type: "moveIntoFolder", ids: ["e"], folderId: "F" }, TIGHT,
    { refused: '"F" is full.' }],
  // moveInFolder
  ["| [F: a b / c]", { type: "moveInFolder", ids: ["c"], folderId: "F", page: 0, beforeId: "a" },
    DEFAULT_GRID_LIMITS, "| [F: c a b]"],
  ["| [F: a b / c]", { type: "moveInFolder", ids: ["a"], folderId: "F", page: 7 }, DEFAULT_GRID_LIMITS,
    "| [F: b / c / a]"],
  ["| [F: a / b] c", { type: "moveInFolder", ids: ["c"], folderId: "F", page: 1 }, TIGHT, "| [F: a / b c]"],
  ["| [F: a b]", { type: "moveInFolder", ids: ["a"], folderId: "F", page: 0, beforeId: "a" },
    DEFAULT_GRID_LIMITS, { refused: "Drop onto a different icon." }],
  ["| [F: a]", { type: "moveInFolder", ids: ["a"], folderId: "F", page: 0 }, DEFAULT_GRID_LIMITS,
    { refused: "A folder needs at least one other icon to rearrange." }],
  ["| [F: a] b c", { type: "moveInFolder", ids: ["b"], folderId: "F", page: 0, beforeId: "c" },
    DEFAULT_GRID_LIMITS, { refused: "That icon is no longer in this folder." }],
  ["| [F: a b] c", { type: "moveInFolder", ids: ["c"], folderId: "F", page: 0 }, TIGHT,
    { refused: "Folder page 1 is full (2 icons). Move an icon off it first." }],
  // createFolder
  ["| a b c", { type: "createFolder", ids: ["c"], targetId: "a", name: " Games ", newId: "new:1" },
    DEFAULT_GRID_LIMITS, "| [new:1=Games: a c] b"],
  ["| a | b", { type: "createFolder", ids: [], targetId: "b", name: "One", newId: "new:1" },
    DEFAULT_GRID_LIMITS, "| a | [new:1=One: b]"],
  ["| a b c d e", { type: "createFolder", ids: ["e", "c", "b"], targetId: "d", name: "G", newId: "new:1" },
    TIGHT, "| a [new:1=G: d b / c e]"],
  ["| a b", { type: "createFolder", ids: ["b"], targetId: "a", name: "  ", newId: "new:1" },
    DEFAULT_GRID_LIMITS, { refused: "Folder names must be 1–40 characters." }],
  ["| a b", { type: "createFolder", ids: ["a", "b"], targetId: "a", name: "G", newId: "new:1" },
    DEFAULT_GRID_LIMITS, { refused: "Drop onto a different icon to make a folder." }],
  ["| [F: a] b", { type: "createFolder", ids: ["b"], targetId: "a", name: "G", newId: "new:1" },
    DEFAULT_GRID_LIMITS, { refused: "Drop onto an icon on a page, not inside a folder." }],
  ["a | b", { type: "createFolder", ids: ["b"], targetId: "a", name: "G", newId: "new:1" },
    DEFAULT_GRID_LIMITS, { refused: "Making folders in the Dock isn't supported yet." }],
  ["| a b c d e", { type: "createFolder", ids: ["b", "c", "d", "e"], targetId: "a", name: "G", newId: "new:1" },
    TIGHT, { refused: "Too many items for one folder." }],
  // renameFolder
  ["| [F: a]", { type: "renameFolder", folderId: "F", name: " Play " }, DEFAULT_GRID_LIMITS, "| [F=Play: a]"],
  ["[D: a] | b", { type: "renameFolder", folderId: "D", name: "Play" }, DEFAULT_GRID_LIMITS,
    { refused: "Folders in the Dock can be reordered, but moving or editing them isn't supported yet." }],
  // removeFromHomeScreen
  ["| [F: a] b", { type: "removeFromHomeScreen", ids: ["a"] }, DEFAULT_GRID_LIMITS, "| b ! a"],
  ["| a b c ! x", { type: "removeFromHomeScreen", ids: ["c", "a"] }, DEFAULT_GRID_LIMITS, "| b ! x a c"],
  ["a | b", { type: "removeFromHomeScreen", ids: ["a"] }, DEFAULT_GRID_LIMITS,
    { refused: "Drag Dock apps onto a page first. Removing them straight from the Dock isn't supported yet." }],
  ["| 0.1", { type: "removeFromHomeScreen", ids: ["0.1"] }, DEFAULT_GRID_LIMITS,
    { refused: "Apps from the Dock can be removed once their move onto a page has been applied." }],
  ["| [F: a]", { type: "removeFromHomeScreen", ids: ["F"] }, DEFAULT_GRID_LIMITS,
    { refused: "Remove the apps inside a folder instead; the folder disappears when it's empty." }],
  ["| a @clip", { type: "removeFromHomeScreen", ids: ["@clip", "a"] }, DEFAULT_GRID_LIMITS,
    { refused: WEB_CLIP_TEXT }],
  ["| a @clip", { type: "removeFromHomeScreen", ids: ["a", "@clip"] }, DEFAULT_GRID_LIMITS,
    { refused: WEB_CLIP_TEXT }],
  // ungroupFolder
  ["| a [F: b / c] d", { type: "ungroupFolder", folderId: "F" }, DEFAULT_GRID_LIMITS, "| a b c d"],
  ["| a b c [F: d e]", { type: "ungroupFolder", folderId: "F" }, TIGHT,
    { refused: "Page 1 doesn't have room for 2 icons. Move some icons out first." }],
];

describe("applyEdit", () => {
  it.each(CASES)("%s %j", (draft, op, limits, expected) => {
    expect(outcome(parseDraft(draft), op, limits)).toEqual(expected);
  });
});

// Pages of 9 and folders of 15 pages: 135 icons in all.
function pageOf(count: number): UiLayout {
  return { dock: [], pages: [Array.from({ length: count }, (_, n): UiItem => ({ id: `a${n}`, kind: "app", name: `a${n}` }))] };
}

describe("edge cases", () => {
  it("a folder of 135 icons fills 15 folder pages and one more is too many", () => {
    const make = (count: number) => {
      const draft = pageOf(count);
      const ids = draft.pages[0]!.slice(1).map((item) => item.id);
      return applyEdit(draft, { type: "createFolder", ids, targetId: "a0", name: "All", newId: "new:1" }, {
        ...DEFAULT_GRID_LIMITS,
        page: 200,
      });
    };
    const made = make(135);
    expect(made.ok && made.layout.pages[0]![0]!.pages!.map((page) => page.length)).toEqual(Array(15).fill(9));
    expect(make(136)).toEqual({ ok: false, reason: "Too many items for one folder." });
  });

  it("takes a folder selected with its own child whole, so the child is not placed twice", () => {
    expect(outcome(parseDraft("| [F: a b] | c"), { type: "move", ids: ["a", "F"], toPage: 1 }, DEFAULT_GRID_LIMITS))
      .toBe("| c [F: a b]");
  });

  it("refuses to ungroup a folder that holds a locked item", () => {
    expect(outcome(parseDraft("| [F: a ?nested]"), { type: "ungroupFolder", folderId: "F" }, DEFAULT_GRID_LIMITS))
      .toEqual({ refused: "This item will be preserved. Editing it is not supported." });
  });

  it("gives a new folder an id of its own when the one asked for is taken", () => {
    const draft = parseDraft("| [new:1=A: a] b c");
    const result = applyEdit(draft, { type: "createFolder", ids: ["c"], targetId: "b", name: "B", newId: "new:1" },
      DEFAULT_GRID_LIMITS);
    expect(result.ok && printDraft(result.layout)).toBe("| [new:1=A: a] [new:1-2=B: b c]");
  });

  it("marks a rename only when the name changes, so an unnamed folder keeps having none", () => {
    const draft = parseDraft("| [F=Folder: a]");
    const rename = (name: string, from = draft) => {
      const result = applyEdit(from, { type: "renameFolder", folderId: "F", name }, DEFAULT_GRID_LIMITS);
      return result.ok ? result.layout : from;
    };
    expect(findItem(rename(" Folder "), "F")!.item.renamed).toBeUndefined();
    expect(findItem(rename("Folder", rename("Play")), "F")!.item).toMatchObject({ name: "Folder", renamed: true });
  });

  it("shares what an edit leaves untouched and never changes its input", () => {
    const draft = parseDraft("| a b | c [F: d] | e");
    const before = structuredClone(draft);
    const result = applyEdit(draft, { type: "move", ids: ["a"], toPage: 2 }, DEFAULT_GRID_LIMITS);
    expect(draft).toEqual(before);
    expect(result.ok && result.layout.pages[1]).toBe(draft.pages[1]);
  });
});
