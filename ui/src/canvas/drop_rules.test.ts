import { describe, expect, it } from "vitest";

import { DEFAULT_GRID_LIMITS, type UiLayout } from "../model/draft";
import { applyEdit } from "../model/edits";
import { parseDraft, printDraft } from "../model/testing/draftText";
import {
  chooseTarget,
  dockFullDragToast,
  draggedIds,
  dropAction,
  dropZone,
  type DropAction,
  type DropTarget,
  type Zone,
} from "./drop_rules";

const limits = DEFAULT_GRID_LIMITS;
const item = (id: string): DropTarget => ({ kind: "item", id });
const page = (index: number): DropTarget => ({ kind: "page", index });
const folder = (folderId: string): DropTarget => ({ kind: "folder", folderId });
const folderPage = (folderId: string, at: number): DropTarget => ({ kind: "folderPage", folderId, page: at });
// A Dock with room, a page with every kind of item and a folder of two pages.
const ROOMY = parseDraft("d1 d2 | a b w2x2 ?u [F: x y / z] | c e");
// The same with a full Dock of four.
const FULL = parseDraft("d1 d2 d3 d4 | a b w2x2 ?u [F: x y / z] | c e");

describe("dropZone", () => {
  it.each<[string, UiLayout, string[], DropTarget | null, number, Zone | null]>([
    ["no target", ROOMY, ["a"], null, 0.5, null],
    ["a page", ROOMY, ["a"], page(1), 0.5, "combine"],
    ["the new-page zone", ROOMY, ["a"], page(2), 0.1, "combine"],
    ["a folder page", ROOMY, ["a"], folderPage("F", 1), 0.9, "combine"],
    ["the folder view", ROOMY, ["a"], folder("F"), 0.9, "combine"],
    ["the dragged icon itself", ROOMY, ["a", "b"], item("b"), 0.5, null],
    ["an icon no longer in the draft", ROOMY, ["a"], item("gone"), 0.5, null],
    ["page icon, left edge", ROOMY, ["a"], item("b"), 0, "before"],
    ["page icon, just under 0.28", ROOMY, ["a"], item("b"), 0.279, "before"],
    ["page icon, at 0.28", ROOMY, ["a"], item("b"), 0.28, "combine"],
    ["page icon, at 0.72", ROOMY, ["a"], item("b"), 0.72, "combine"],
    ["page icon, just over 0.72", ROOMY, ["a"], item("b"), 0.721, "after"],
    ["a folder's middle", ROOMY, ["a"], item("F"), 0.5, "combine"],
    ["a widget's middle", ROOMY, ["a"], item("w2x2"), 0.5, "before"],
    ["a widget's right edge", ROOMY, ["a"], item("w2x2"), 0.9, "after"],
    ["an unknown item's middle", ROOMY, ["a"], item("?u"), 0.5, "before"],
    ["in a folder, left half", ROOMY, ["a"], item("y"), 0.49, "before"],
    ["in a folder, the middle", ROOMY, ["a"], item("y"), 0.5, "after"],
    ["Dock with room, left half", ROOMY, ["a"], item("d1"), 0.49, "before"],
    ["Dock with room, right half", ROOMY, ["a"], item("d1"), 0.5, "after"],
    ["Dock with room for two of three", ROOMY, ["a", "b", "c"], item("d1"), 0.2, null],
    ["full Dock, one icon from a page: left edge", FULL, ["a"], item("d2"), 0.05, "combine"],
    ["full Dock, one icon from a page: right edge", FULL, ["a"], item("d2"), 0.95, "combine"],
    ["full Dock, two icons from a page", FULL, ["a", "b"], item("d2"), 0.5, null],
    ["full Dock, reordering within it", FULL, ["d1"], item("d3"), 0.7, "after"],
    ["full Dock, a Dock icon and a page icon", FULL, ["d1", "a"], item("d3"), 0.5, null],
  ])("%s", (_name, layout, dragged, target, across, zone) => {
    expect(dropZone(layout, limits, dragged, target, across)).toBe(zone);
  });
});

describe("dropAction", () => {
  it.each<[string, UiLayout, string[], DropTarget | null, Zone | null, DropAction]>([
    ["no target", ROOMY, ["a"], null, null, { kind: "none" }],
    ["no zone over a page icon", ROOMY, ["a"], item("a"), null, { kind: "none" }],
    ["no zone over a full Dock", FULL, ["a", "b"], item("d2"), null, { kind: "toast", text: dockFullDragToast(4) }],
    ["no zone over a dragged Dock icon", FULL, ["d2"], item("d2"), null, { kind: "none" }],
    ["a page: to its end", ROOMY, ["a", "c"], page(1), "combine", { kind: "edit", op: { type: "move", ids: ["a", "c"], toPage: 1 } }],
    ["the new-page zone", ROOMY, ["a"], page(2), "combine", { kind: "edit", op: { type: "move", ids: ["a"], toPage: 2 } }],
    ["the folder view", ROOMY, ["a"], folder("F"), "combine", { kind: "edit", op: { type: "moveIntoFolder", ids: ["a"], folderId: "F" } }],
    [
      "a folder page of a folder whose id holds a colon",
      parseDraft("| a [new:17=Box: x]"),
      ["a"],
      folderPage("new:17", 0),
      "combine",
      { kind: "edit", op: { type: "moveInFolder", ids: ["a"], folderId: "new:17", page: 0 } },
    ],
    ["Dock swap", FULL, ["a"], item("d2"), "combine", { kind: "edit", op: { type: "swapWithDock", id: "a", dockId: "d2" } }],
    ["Dock, before", ROOMY, ["a"], item("d2"), "before", { kind: "edit", op: { type: "moveToDock", ids: ["a"], beforeId: "d2" } }],
    ["Dock, after the last", ROOMY, ["a"], item("d2"), "after", { kind: "edit", op: { type: "moveToDock", ids: ["a"] } }],
    [
      "Dock, after: before the next icon that stays",
      parseDraft("d1 d2 d3 | a"),
      ["d2", "a"],
      item("d1"),
      "after",
      { kind: "edit", op: { type: "moveToDock", ids: ["d2", "a"], beforeId: "d3" } },
    ],
    ["in a folder, before", ROOMY, ["a"], item("y"), "before", { kind: "edit", op: { type: "moveInFolder", ids: ["a"], folderId: "F", page: 0, beforeId: "y" } }],
    ["in a folder, after the page's last", ROOMY, ["a"], item("y"), "after", { kind: "edit", op: { type: "moveInFolder", ids: ["a"], folderId: "F", page: 0 } }],
    ["in a folder, on its second page", ROOMY, ["x"], item("z"), "before", { kind: "edit", op: { type: "moveInFolder", ids: ["x"], folderId: "F", page: 1, beforeId: "z" } }],
    ["combine on a folder", ROOMY, ["a", "b"], item("F"), "combine", { kind: "edit", op: { type: "moveIntoFolder", ids: ["a", "b"], folderId: "F" } }],
    ["combine a folder onto an app", ROOMY, ["F"], item("a"), "combine", { kind: "toast", text: "Folders can't go inside other folders." }],
    ["combine two apps onto an app", ROOMY, ["c", "e"], item("a"), "combine", { kind: "newFolder", targetId: "a", ids: ["c", "e"] }],
    ["page icon, before", ROOMY, ["c"], item("b"), "before", { kind: "edit", op: { type: "move", ids: ["c"], toPage: 0, beforeId: "b" } }],
    ["page icon, after: skips the dragged", ROOMY, ["b", "c"], item("a"), "after", { kind: "edit", op: { type: "move", ids: ["b", "c"], toPage: 0, beforeId: "w2x2" } }],
    ["page icon, after the last", ROOMY, ["a"], item("e"), "after", { kind: "edit", op: { type: "move", ids: ["a"], toPage: 1 } }],
  ])("%s", (_name, layout, dragged, target, zone, action) => {
    expect(dropAction(layout, limits, dragged, target, zone)).toEqual(action);
  });

  it.each<[string, string, string[], DropTarget, number, string]>([
    ["after a page icon, several dragged", "d1 | a b c d", ["a", "b"], item("c"), 0.9, "d1 | c a b d"],
    ["the full-Dock swap", "d1 d2 d3 d4 | a b", ["a"], item("d3"), 0.5, "d1 d2 a d4 | d3 b"],
    ["after a Dock icon with room", "d1 d2 | a b", ["a"], item("d1"), 0.7, "d1 a d2 | b"],
    ["into a folder, after its icon", "| a [F: x y]", ["a"], item("x"), 0.8, "| [F: x a y]"],
  ])("a drop %s ends where it was aimed", (_name, text, dragged, target, across, result) => {
    const layout = parseDraft(text);
    const action = dropAction(layout, limits, dragged, target, dropZone(layout, limits, dragged, target, across));
    if (action.kind !== "edit") throw new Error(`no edit: ${JSON.stringify(action)}`);
    const edited = applyEdit(layout, action.op, limits);
    expect(edited.ok && printDraft(edited.layout)).toBe(result);
  });
});

describe("draggedIds", () => {
  it.each<[string[], string, string[]]>([
    [["b", "a"], "a", ["b", "a"]],
    [["b"], "a", ["a"]],
    [[], "a", ["a"]],
  ])("selection %j, grabbing %s", (selection, grabbed, ids) => {
    expect(draggedIds(selection, grabbed)).toEqual(ids);
  });
});

describe("chooseTarget", () => {
  // What a hit test finds under the pointer, topmost first.
  it.each<[string, DropTarget[], DropTarget | null]>([
    ["an icon on its page", [item("a"), page(0)], item("a")],
    ["the page alone", [page(0)], page(0)],
    ["an icon in a folder page", [item("x"), folderPage("F", 0), folder("F")], item("x")],
    ["the folder page in the folder view", [folderPage("F", 0), folder("F")], folderPage("F", 0)],
    ["the folder view, listed first", [folder("F"), folderPage("F", 1)], folderPage("F", 1)],
    ["the folder view only", [folder("F")], folder("F")],
    ["two of a kind: the first", [page(2), page(1)], page(2)],
    ["nothing", [], null],
  ])("%s", (_name, under, chosen) => {
    expect(chooseTarget(under.map((target) => ({ target })))?.target ?? null).toEqual(chosen);
  });
});
