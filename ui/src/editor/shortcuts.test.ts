import { describe, expect, it } from "vitest";

import { commandFor, EDITOR_COMMANDS, type EditorCommand, type KeyPress, type ShortcutContext } from "./shortcuts";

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

describe("commandFor", () => {
  it.each<[string, KeyPress, ShortcutContext, EditorCommand["name"] | null]>([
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
    expect(commandFor(key, context)?.name ?? null).toBe(action);
  });
});

describe("the toolbar's hints", () => {
  // "Ctrl+Shift+Z" as the key press it names.
  const pressOf = (hint: string) => {
    const parts = hint.split("+");
    return press(parts[parts.length - 1]!.toLowerCase(), { ctrlKey: parts.includes("Ctrl"), shiftKey: parts.includes("Shift") });
  };
  it.each(EDITOR_COMMANDS.filter((entry) => entry.hint !== undefined).map((entry) => [entry.name, entry] as const))(
    "%s: the keys its hint names run it",
    (_name, entry) => {
      expect(commandFor(pressOf(entry.hint!), OPEN)).toBe(entry);
    },
  );
});
