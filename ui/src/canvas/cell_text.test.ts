import { describe, expect, it } from "vitest";

import type { UiItem } from "../model/draft";
import { cellLabel, initials, tileBackground, tileHue, widgetCaption } from "./cell_text";

describe("initials", () => {
  it.each([
    ["Pocket Maps", "PM"],
    ["Stride", "S"],
    ["!!! ???", "?"],
    ["", "?"],
    ["An Extremely Long Application Name", "AE"],
    ["voice-memo x", "VM"],
    ["  spaced   out  ", "SO"],
    ["Café 24", "C2"],
    ["élan vital", "ÉV"],
  ])("%j gives %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe("tile colour", () => {
  it.each([
    ["", 0],
    ["a", 97],
    ["ab", (97 * 31 + 98) % 360],
    ["com.example.pocketmaps", 198],
  ])("hue of %j is %d", (text, hue) => {
    expect(tileHue(text)).toBe(hue);
  });

  it("takes the bundle id, else the name, and turns the hue 30 degrees across the gradient", () => {
    const app = (bundleId?: string): UiItem => ({ id: "1", kind: "app", name: "ab", ...(bundleId && { bundleId }) });
    expect(tileBackground(app())).toBe("linear-gradient(160deg, hsl(225 62% 58%), hsl(255 60% 44%))");
    expect(tileBackground(app("a"))).toBe("linear-gradient(160deg, hsl(97 62% 58%), hsl(127 60% 44%))");
    // (h + 30) wraps past 360.
    expect(tileBackground(app("\u014e"))).toBe("linear-gradient(160deg, hsl(334 62% 58%), hsl(4 60% 44%))");
  });
});

describe("cell labels", () => {
  const folder: UiItem = {
    id: "f",
    kind: "folder",
    name: "Games",
    pages: [[{ id: "a", kind: "app", name: "A" }, { id: "b", kind: "app", name: "B" }], [{ id: "c", kind: "app", name: "C" }]],
  };
  it.each<[UiItem, string]>([
    [folder, "Folder Games, 3 items"],
    [{ id: "w", kind: "webclip", name: "News" }, "News (web shortcut)"],
    [{ id: "g", kind: "widget", name: "Calendar widget", span: [2, 2] }, "Calendar widget. Widgets stay where they are; moving them isn't supported yet."],
    [{ id: "u", kind: "unknown", name: "Thing" }, "Thing. This item will be preserved. Editing it is not supported."],
    [{ id: "p", kind: "app", name: "Pocket Maps" }, "Pocket Maps"],
  ])("%o", (item, label) => {
    expect(cellLabel(item)).toBe(label);
  });

  it.each<[readonly [number, number], boolean, string]>([
    [[2, 2], false, "Widget · small"],
    [[4, 2], false, "Widget · medium"],
    [[4, 4], true, "Smart Stack · large"],
    [[2, 4], false, "Widget · large"],
  ])("widget of span %j (stack %s): %s", (span, stack, caption) => {
    expect(widgetCaption({ id: "w", kind: "widget", name: "W", span, ...(stack && { stack: true as const }) })).toBe(caption);
  });
});
