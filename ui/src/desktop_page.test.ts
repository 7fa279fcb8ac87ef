import { describe, expect, it } from "vitest";

import { isBrowserKey, type BrowserKeyPress } from "./desktop_page";

const press = (key: string, mods: Partial<BrowserKeyPress> = {}): BrowserKeyPress => ({
  key,
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  ...mods,
});

describe("isBrowserKey", () => {
  it.each<[string, BrowserKeyPress, boolean, boolean]>([
    ["Ctrl+A selects the whole page", press("a", { ctrlKey: true }), false, true],
    ["Command+A likewise", press("a", { metaKey: true }), false, true],
    ["Ctrl+F finds", press("f", { ctrlKey: true }), false, true],
    ["Ctrl+Shift+I", press("I", { ctrlKey: true }), false, true],
    ["F5 reloads", press("F5"), false, true],
    ["F7 turns on caret browsing", press("F7"), false, true],
    ["Alt+Left goes back", press("ArrowLeft", { altKey: true }), false, true],
    ["Ctrl+C copies a selected error text", press("c", { ctrlKey: true }), false, false],
    ["Ctrl+Z: the web view's own undo stays off, the editor's runs", press("z", { ctrlKey: true }), false, true],
    ["Ctrl+Enter adds a cell to the selection", press("Enter", { ctrlKey: true }), false, false],
    ["Space presses a button", press(" "), false, false],
    ["a letter alone", press("a"), false, false],
    ["Tab", press("Tab"), false, false],
    ["Ctrl+A in a text field selects its text", press("a", { ctrlKey: true }), true, false],
    ["F5 in a text field", press("F5"), true, true],
    ["Alt+Left in a text field", press("ArrowLeft", { altKey: true }), true, true],
  ])("%s", (_name, key, inTextField, blocked) => {
    expect(isBrowserKey(key, inTextField)).toBe(blocked);
  });
});
