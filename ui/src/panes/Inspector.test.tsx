import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { DEFAULT_GRID_LIMITS } from "../model/draft";
import type { EditOp } from "../model/edits";
import { parseDraft } from "../model/testing/draftText";
import { Inspector, type InspectorActions } from "./Inspector";
import { inspect, sections, type Section } from "./inspector_rules";

afterEach(cleanup);

// Dock: a, web clip @d; page 1: b c, folder Games [e f / g], a widget, web clip @w.
const layout = parseDraft("a @d | b c [Games: e f / g] w2x2 @w");
const deletable = new Set(["a", "b", "c", "e", "f", "g"]);

function actionsMock() {
  return { dispatch: vi.fn(), toggleCheck: vi.fn() } satisfies InspectorActions;
}

const edit = (op: EditOp) => ({ type: "edit", op });

function show(selection: string[], inspectedId: string | null, actions = actionsMock()) {
  render(
    <Inspector
      layout={layout}
      limits={DEFAULT_GRID_LIMITS}
      icons={{}}
      selection={selection}
      inspectedId={inspectedId}
      deleteSet={[]}
      deletable={deletable}
      actions={actions}
    />,
  );
  return actions;
}

describe("Inspector", () => {
  it.each<[string, string[], string | null, Section[], string[]]>([
    ["nothing", [], null, ["intro"], ["Making folders"]],
    ["one Dock app", ["a"], "a", ["item", "move"], ["App · Dock", "Move to", "Drag Dock icons left or right"]],
    [
      "two apps on a page",
      ["b", "c"],
      "c",
      ["several", "move", "newFolder", "remove", "delete"],
      ["2 items selected", "Move 2 items", "New folder with 2 items…", "Remove 2 apps from Home Screen", "They stay", "Select b for deletion"],
    ],
    [
      "an app in a folder",
      ["e"],
      "e",
      ["item", "move", "remove", "delete"],
      ["App · Page 1 · in Games", "‹ Open folder “Games”", "Remove app from Home Screen", "Select this app for deletion"],
    ],
    ["a folder", ["Games"], "Games", ["item", "folderView", "move"], ["Folder · 3 items · Page 1", "Ungroup folder"]],
    [
      "an app inside the inspected folder",
      ["e", "f"],
      "Games",
      ["item", "folderView", "inFolder", "move", "remove", "delete"],
      ["2 selected in this folder"],
    ],
    [
      "an app the inspected folder does not hold, after a drag",
      ["b"],
      "Games",
      ["item", "folderView", "selected", "move", "newFolder", "remove", "delete"],
      ["Folder · 3 items · Page 1", "Selected: b", "Select this app for deletion"],
    ],
    [
      "items in and out of the inspected folder",
      ["e", "b"],
      "Games",
      ["item", "folderView", "selected", "move", "remove", "delete"],
      ["2 items selected", "Move 2 items"],
    ],
    ["an app other than the inspected one", ["b"], "c", ["item", "selected", "move", "newFolder", "remove", "delete"], ["Selected: b"]],
    ["one app and nothing inspected", ["b"], null, ["selected", "move", "newFolder", "remove", "delete"], ["Selected: b"]],
    ["a widget", ["w2x2"], "w2x2", ["item"], ["Preserved item · Page 1", "This item will be preserved."]],
    ["a web clip", ["@w"], "@w", ["item", "move", "newFolder"], ["Web shortcut · Page 1", "Delete Bookmark", "New folder…"]],
    ["a Dock web clip", ["@d"], "@d", ["item", "move"], ["Web shortcut · Dock"]],
    ["an item gone after an undo", [], "new:1", ["intro"], ["Select an icon or folder."]],
  ])("%s", (_, selection, inspectedId, expected, texts) => {
    expect(sections(inspect(layout, selection, inspectedId, deletable))).toEqual(expected);
    show(selection, inspectedId);
    const text = document.body.textContent!;
    for (const wanted of texts) expect(text).toContain(wanted);
  });

  it("Move runs on the movable selection and goes back to its placeholder", () => {
    const actions = show(["c", "b", "w2x2"], "b");
    const page = screen.getByRole("combobox", { name: "Move to page" });
    expect([...page.querySelectorAll("option")].map((option) => option.textContent)).toEqual([
      "Move to page…",
      "Page 1",
      "New page (2)",
    ]);
    fireEvent.change(page, { target: { value: "1" } });
    expect(actions.dispatch).toHaveBeenCalledWith(edit({ type: "move", ids: ["c", "b"], toPage: 1 }));
    expect(page).toHaveProperty("value", "");
    fireEvent.change(screen.getByRole("combobox", { name: "Move into folder" }), { target: { value: "Games" } });
    expect(actions.dispatch).toHaveBeenLastCalledWith(edit({ type: "moveIntoFolder", ids: ["c", "b"], folderId: "Games" }));
  });

  it("New folder passes its items in layout order; Remove takes the removable apps", () => {
    const actions = show(["c", "b"], "c");
    fireEvent.click(screen.getByRole("button", { name: "New folder with 2 items…" }));
    expect(actions.dispatch).toHaveBeenCalledWith({ type: "askFolderName", targetId: "b", ids: ["c"] });
    fireEvent.click(screen.getByRole("button", { name: "Remove 2 apps from Home Screen" }));
    expect(actions.dispatch).toHaveBeenLastCalledWith(edit({ type: "removeFromHomeScreen", ids: ["c", "b"] }));
  });
});

describe("FolderView", () => {
  const field = () => screen.getByRole("textbox", { name: "Folder name" }) as HTMLInputElement;

  it.each<[string, (input: HTMLInputElement) => void, string | null]>([
    ["cleared and left", (input) => (fireEvent.change(input, { target: { value: "  " } }), fireEvent.blur(input)), null],
    ["same name with spaces", (input) => (fireEvent.change(input, { target: { value: " Games " } }), fireEvent.blur(input)), null],
    [
      "Escape, then left",
      (input) => (
        fireEvent.change(input, { target: { value: "Play" } }), fireEvent.keyDown(input, { key: "Escape" }), fireEvent.blur(input)
      ),
      null,
    ],
    ["left with a new name", (input) => (fireEvent.change(input, { target: { value: " Play " } }), fireEvent.blur(input)), " Play "],
  ])("%s", (_, act, renamed) => {
    const actions = show(["Games"], "Games");
    act(field());
    if (renamed === null) expect(actions.dispatch).not.toHaveBeenCalled();
    else expect(actions.dispatch).toHaveBeenCalledWith(edit({ type: "renameFolder", folderId: "Games", name: renamed }));
    expect(field().value).toBe("Games");
  });

  it("Enter leaves the field; a rename that does not happen leaves the name", () => {
    const actions = show(["Games"], "Games");
    field().focus();
    fireEvent.change(field(), { target: { value: "Play" } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(document.activeElement).not.toBe(field());
    expect(actions.dispatch).toHaveBeenCalledOnce();
    expect(field().value).toBe("Games");
  });

  it("draws the folder pages and a zone for one more, and Ungroup", () => {
    const actions = show(["Games"], "Games");
    expect(screen.getByRole("region", { name: "Games page 1" }).textContent).toContain("e");
    expect(screen.getByRole("region", { name: "Games page 2" })).toBeTruthy();
    expect(screen.getByRole("region", { name: "Games new page" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Ungroup folder" }));
    expect(actions.dispatch).toHaveBeenCalledWith(edit({ type: "ungroupFolder", folderId: "Games" }));
    expect(document.body.textContent).toContain("Puts these apps on page 1 where the folder is.");
  });
});
