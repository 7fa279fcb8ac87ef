import { describe, expect, it } from "vitest";

import { parseDraft } from "../model/testing/draftText";
import { footerForm, selectItem, shortcutFor, type KeyPress, type Shortcut, type ShortcutContext } from "./editor_rules";

const element = (tagName: string) => ({ tagName }) as unknown as EventTarget;
const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  target: element("DIV"),
  ...mods,
});
const OPEN: ShortcutContext = { hasDraft: true, hasSelection: true, dialogOpen: false, dragging: false };

describe("shortcutFor", () => {
  it.each<[string, KeyPress, ShortcutContext, Shortcut | null]>([
    ["Ctrl+Z", press("z", { ctrlKey: true }), OPEN, "undo"],
    ["Command+Z", press("z", { metaKey: true }), OPEN, "undo"],
    ["Ctrl+Z with Caps Lock", press("Z", { ctrlKey: true }), OPEN, "undo"],
    ["Ctrl+Y", press("y", { ctrlKey: true }), OPEN, "redo"],
    ["Ctrl+Shift+Z", press("Z", { ctrlKey: true, shiftKey: true }), OPEN, "redo"],
    ["Command+Shift+Z", press("z", { metaKey: true, shiftKey: true }), OPEN, "redo"],
    ["Z alone", press("z"), OPEN, null],
    ["Ctrl+Delete", press("Delete", { ctrlKey: true }), OPEN, null],
    ["Delete", press("Delete"), OPEN, "remove"],
    ["Backspace", press("Backspace"), OPEN, "remove"],
    ["Delete with nothing selected", press("Delete"), { ...OPEN, hasSelection: false }, null],
    ["Escape", press("Escape"), OPEN, "clearSelection"],
    ["Ctrl+Z in a text field", press("z", { ctrlKey: true, target: element("INPUT") }), OPEN, null],
    ["Ctrl+Z on a check box", press("z", { ctrlKey: true, target: element("input") }), OPEN, null],
    ["Delete in a text area", press("Delete", { target: element("TEXTAREA") }), OPEN, null],
    ["Ctrl+Z on a drop-down", press("z", { ctrlKey: true, target: element("SELECT") }), OPEN, null],
    ["Ctrl+Z on a button", press("z", { ctrlKey: true, target: element("BUTTON") }), OPEN, "undo"],
    ["Ctrl+Z from the window", press("z", { ctrlKey: true, target: null }), OPEN, "undo"],
    ["Ctrl+Z with a dialog open", press("z", { ctrlKey: true }), { ...OPEN, dialogOpen: true }, null],
    ["Escape with a dialog open", press("Escape"), { ...OPEN, dialogOpen: true }, null],
    ["Escape during a drag", press("Escape"), { ...OPEN, dragging: true }, null],
    ["Ctrl+Z during a drag", press("z", { ctrlKey: true }), { ...OPEN, dragging: true }, null],
    ["Ctrl+Z with no draft", press("z", { ctrlKey: true }), { ...OPEN, hasDraft: false }, null],
  ])("%s", (_name, key, context, action) => {
    expect(shortcutFor(key, context)).toBe(action);
  });
});

describe("selectItem", () => {
  const layout = parseDraft("d | a b [F: x y] | c");
  it.each<[string, string[], string | null, string, boolean, string[], string | null]>([
    ["a plain click selects it alone", ["a", "b"], "a", "c", false, ["c"], "c"],
    ["Ctrl adds it", ["a"], "a", "b", true, ["a", "b"], "b"],
    ["Ctrl on a selected item takes it out", ["a", "b"], "b", "a", true, ["b"], "a"],
    ["an item of the inspected folder keeps the folder inspected", ["F"], "F", "x", false, ["x"], "F"],
    ["an item elsewhere inspects it", ["F"], "F", "c", false, ["c"], "c"],
    ["the folder view's item while an app is inspected", ["a"], "a", "y", false, ["y"], "y"],
    ["an inspected id that vanished counts as none", ["gone"], "gone", "a", false, ["a"], "a"],
  ])("%s", (_name, selection, inspectedId, id, additive, nextSelection, nextInspected) => {
    expect(selectItem(layout, { selection, inspectedId }, id, additive)).toEqual({
      selection: nextSelection,
      inspectedId: nextInspected,
    });
  });
});

describe("footerForm", () => {
  it.each([
    [0, 0, { form: "none", text: "No draft changes" }],
    [1, 0, { form: "changes", text: "1 draft change · Not applied to iPhone" }],
    [3, 2, { form: "changes", text: "3 draft changes · Not applied to iPhone" }],
    [0, 1, { form: "checked", text: "1 app checked for deletion · No layout changes", deleteLabel: "Delete 1 app…" }],
    [0, 4, { form: "checked", text: "4 apps checked for deletion · No layout changes", deleteLabel: "Delete 4 apps…" }],
  ])("%d changes, %d checked", (changes, checked, form) => {
    expect(footerForm(changes, checked)).toEqual(form);
  });
});
