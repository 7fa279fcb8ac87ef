import { describe, expect, it } from "vitest";

import type { LayoutSummary } from "../backend";
import { changeText, diffLayouts, diffLayoutSummaries, matchPages, placeOf } from "./change_summary";
import { DEFAULT_GRID_LIMITS } from "./draft";
import { applyEdit, type EditOp } from "./edits";
import { parseDraft } from "./testing/draftText";

// The change lines from a draft to what the edits make of it.
function changes(draft: string, ops: EditOp[]): string[] {
  const start = parseDraft(draft);
  let layout = start;
  for (const op of ops) {
    const result = applyEdit(layout, op, DEFAULT_GRID_LIMITS);
    if (!result.ok) throw new Error(result.reason);
    layout = result.layout;
  }
  return diffLayouts(start, layout).map(changeText);
}

describe("diffLayouts", () => {
  it.each<[string, string, EditOp[], string[]]>([
    ["an app from page 2 to the Dock", "a | b | c d", [{ type: "moveToDock", ids: ["c"] }],
      ["c: Page 2 → Dock"]],
    ["a page moved to the front", "| a | b | c", [{ type: "movePage", from: 2, to: 0 }], ["Pages reordered"]],
    ["the last icon off page 3", "| a | b | c", [{ type: "move", ids: ["c"], toPage: 0 }],
      ["c: Page 3 → Page 1", "Page 3 removed (no apps are deleted)"]],
    ["one icon onto a new page", "| a b", [{ type: "move", ids: ["a"], toPage: 1 }],
      ["a: Page 1 → Page 2", "New page 2"]],
    ["a folder from two icons", "| a b c",
      [{ type: "createFolder", ids: ["b"], targetId: "a", name: "Fun", newId: "new:1" }],
      ['New folder "Fun" with 2 items', "a: Page 1 → Page 1 › Fun", "b: Page 1 → Page 1 › Fun"]],
    ["an app out of a folder", "| [F: a b] | c", [{ type: "move", ids: ["a"], toPage: 1 }],
      ["a: Page 1 › F → Page 2"]],
    ["a rename and its reverse", "| [F: a]",
      [{ type: "renameFolder", folderId: "F", name: "G" }, { type: "renameFolder", folderId: "F", name: "F" }], []],
    ["a rename", "| [F: a]", [{ type: "renameFolder", folderId: "F", name: "G" }], ['Folder "F" renamed to "G"']],
    ["the last app of a folder taken off the Home Screen", "| [F: a] b",
      [{ type: "removeFromHomeScreen", ids: ["a"] }],
      ['Folder "F" removed (no apps are deleted)', "a: removed from Page 1 › F — stays in the App Library"]],
    ["a folder moved to another page keeps its children's places", "| [F: a b] c | d",
      [{ type: "move", ids: ["F"], toPage: 1 }], ["F: Page 1 → Page 2"]],
    ["a folder's icons rearranged", "| [F: a b / c]",
      [{ type: "moveInFolder", ids: ["c"], folderId: "F", page: 0, beforeId: "a" }], ['Folder "F": icons rearranged']],
    ["an app moved into a folder and the folder's order kept", "| [F: a] b",
      [{ type: "moveIntoFolder", ids: ["b"], folderId: "F" }], ["b: Page 1 → Page 1 › F"]],
    ["icons reordered on a page and in the Dock", "x y | a b",
      [{ type: "move", ids: ["b"], toPage: 0, beforeId: "a" }, { type: "moveToDock", ids: ["y"], beforeId: "x" }],
      ["Dock: icons reordered", "Page 1: icons reordered"]],
    ["a new folder of one", "| a b", [{ type: "createFolder", ids: [], targetId: "b", name: "One", newId: "new:1" }],
      ['New folder "One" with 1 item', "b: Page 1 → Page 1 › One"]],
  ])("%s", (_, draft, ops, expected) => {
    expect(changes(draft, ops)).toEqual(expected);
  });
});

it("placeOf names an item's place, a folder child by its folder", () => {
  const draft = parseDraft("a | b [F: c]");
  const key = (page: number) => `K${page}`;
  expect(["a", "b", "c", "gone"].map((id) => placeOf(draft, id, key))).toEqual([
    { key: "Dock", label: "Dock" },
    { key: "K0", label: "Page 1" },
    { key: "folder:F", label: "Page 1 › F" },
    { key: "none", label: "App Library" },
  ]);
});

describe("matchPages", () => {
  const page = (text: string) => parseDraft(`| ${text}`).pages[0]!;
  it.each<[string, string[], string[], (number | undefined)[]]>([
    ["pages swapped", ["a b", "c d"], ["c d", "a b"], [1, 0]],
    ["a page taken by a higher score goes to the next best", ["a", "b c", "d e f"], ["d e f", "a b c"], [2, 1]],
    ["equal scores go to the nearer page", ["a", "x", "y", "b"], ["z", "a b"], [undefined, 0]],
    ["apps from the Dock count for nothing", ["a"], ["q r", "a"], [undefined, 0]],
    ["a folder made in the editor counts its children", ["a", "b c d"], ["[new:1=N: b c d] a"], [1]],
  ])("%s", (_, old, next, expected) => {
    expect(matchPages(old.map(page), next.map(page))).toEqual(expected);
  });
});

describe("diffLayoutSummaries", () => {
  const phone = (value: unknown) => value as LayoutSummary;
  const app = (id: string, bundleId: string) => ({ id, kind: "app", name: bundleId, bundleId });
  const folder = (id: string, name: string, pages: unknown[][]) => ({ id, kind: "folder", name, folderPages: pages });

  it("recognises a folder by its children and an app by its bundle id, whatever their ids", () => {
    const current = phone({
      dock: [],
      pages: [[folder("1.0", "Tools", [[app("1.0.0.0", "b"), app("1.0.0.1", "a")]]), app("1.1", "c"), app("1.2", "c")]],
    });
    const target = phone({
      dock: [],
      pages: [[app("1.0", "c"), folder("1.1", "Tools", [[app("1.1.0.0", "a"), app("1.1.0.1", "b")]]), app("1.2", "c")]],
    });
    expect(diffLayoutSummaries(current, target).map(changeText)).toEqual([
      'Folder "Tools": icons rearranged',
      "Page 1: icons reordered",
    ]);
  });

  it("tells a folder made since from one the target puts back", () => {
    const current = phone({ dock: [], pages: [[app("1.0", "a"), app("1.1", "b")]] });
    const target = phone({ dock: [], pages: [[folder("1.0", "Put back", [[app("1.0.0.0", "a")]]), app("1.1", "b")]] });
    expect(diffLayoutSummaries(current, target).map(changeText)).toEqual([
      'New folder "Put back" with 1 item',
      "a: Page 1 → Page 1 › Put back",
    ]);
  });
});
