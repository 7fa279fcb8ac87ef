import { describe, expect, it } from "vitest";

import type { LayoutSummary } from "../backend";
import {
  DEFAULT_GRID_LIMITS,
  findItem,
  gridLimits,
  normalizeFolderName,
  placeOnGrid,
  toArrangement,
  toUiLayout,
  type UiItem,
} from "./draft";
import { parseDraft } from "./testing/draftText";

// What the phone sent, whatever the summary's type says.
const phone = (value: unknown) => value as LayoutSummary;
const leafOf = (entry: Record<string, unknown>) =>
  toUiLayout(phone({ dock: [], pages: [[{ id: "1.0", ...entry }]] })).pages[0]![0];

describe("toUiLayout", () => {
  it.each<[string, Record<string, unknown>, UiItem]>([
    ["an app", { kind: "app", name: "Mail", bundleId: "com.mail" },
      { id: "1.0", kind: "app", name: "Mail", bundleId: "com.mail" }],
    ["an app without a name shows its bundle id", { kind: "app", name: null, bundleId: "com.x" },
      { id: "1.0", kind: "app", name: "com.x", bundleId: "com.x" }],
    ["an empty name stays empty", { kind: "webclip", name: "", bundleId: null },
      { id: "1.0", kind: "webclip", name: "" }],
    ["nothing to show", { kind: "app" }, { id: "1.0", kind: "app", name: "Unnamed item" }],
    ["phone values that are not text count as missing",
      { kind: "app", name: 7, bundleId: ["com.x"] }, { id: "1.0", kind: "app", name: "Unnamed item" }],
    ["an unknown kind becomes an unknown item, keeping its footprint",
      { kind: "sticker", name: "S", span: [2, 1] }, { id: "1.0", kind: "unknown", name: "S", span: [2, 1] }],
    ["only unknown items and widgets keep a footprint", { kind: "app", name: "A", span: [2, 1] },
      { id: "1.0", kind: "app", name: "A" }],
    ["a widget without a span is large", { kind: "widget", containerBundleId: "com.acme.weather" },
      { id: "1.0", kind: "widget", name: "Weather widget", span: [4, 4], appId: "com.acme.weather" }],
    ["a stack", { kind: "widget", span: [2, 2], stack: true, containerBundleId: {} },
      { id: "1.0", kind: "widget", name: "Smart Stack", span: [2, 2], stack: true }],
    ["a widget whose owner ends in a dot", { kind: "widget", name: "", containerBundleId: "com." },
      { id: "1.0", kind: "widget", name: "Widget", span: [4, 4], appId: "com." }],
  ])("%s", (_, entry, item) => {
    expect(leafOf(entry)).toEqual(item);
  });

  it("keeps folders, turns a nested folder into a locked item and shows an unnamed one as Folder", () => {
    const draft = toUiLayout(phone({
      dock: [{ id: "0.0", kind: "folder", name: ["not text"], folderPages: [] }],
      pages: [[{
        id: "1.0", kind: "folder", name: "Tools",
        folderPages: [[{ id: "1.0.0.0", kind: "folder", name: null, folderPages: [[]] }],
          [{ id: "1.0.1.0", kind: "app", name: "Calc" }]],
      }]],
      counts: {},
    }));
    expect(draft).toEqual({
      dock: [{ id: "0.0", kind: "folder", name: "Folder", pages: [] }],
      pages: [[{
        id: "1.0", kind: "folder", name: "Tools",
        pages: [[{ id: "1.0.0.0", kind: "unknown", name: "Unnamed item" }],
          [{ id: "1.0.1.0", kind: "app", name: "Calc" }]],
      }]],
    });
  });
});

describe("gridLimits", () => {
  it.each<[string, unknown, Partial<typeof DEFAULT_GRID_LIMITS>]>([
    ["no metrics", null, {}],
    ["metrics of another type", [5], {}],
    ["only the page keys", { homeScreenIconRows: 5, homeScreenIconColumns: 5 }, { rows: 5, columns: 5, page: 25 }],
    ["fractions are cut and texts read as the backend reads them",
      { homeScreenIconRows: 7.9, homeScreenIconColumns: " +3 ", homeScreenIconDockMaxCount: "5" },
      { rows: 7, columns: 3, page: 21, dock: 5 }],
    ["values that are not positive numbers take the default",
      { homeScreenIconRows: 0, homeScreenIconColumns: -2, homeScreenIconDockMaxCount: "4a",
        homeScreenIconFolderRows: 0.5, homeScreenIconFolderColumns: true, homeScreenIconFolderMaxPages: "" },
      {}],
    ["folder keys", { homeScreenIconFolderRows: 4, homeScreenIconFolderColumns: 4, homeScreenIconFolderMaxPages: 2 },
      { folderPage: 16, folderPages: 2 }],
    ["a text beyond the 64-bit range", { homeScreenIconRows: "99999999999999999999" }, {}],
  ])("%s", (_, metrics, changed) => {
    expect(gridLimits(metrics)).toEqual({ ...DEFAULT_GRID_LIMITS, ...changed });
  });
});

describe("placeOnGrid", () => {
  it.each<[string, string, number, [number, number][]]>([
    ["a small widget, then icons", "w2x2 a b c", 4, [[0, 0], [2, 0], [3, 0], [2, 1]]],
    ["icons before a wide widget", "a w4x2 b", 4, [[0, 0], [0, 1], [1, 0]]],
    ["a widget starts on a multiple of its width", "a w2x2 b c", 4, [[0, 0], [2, 0], [1, 0], [0, 1]]],
    ["no room in the visible rows", "w4x4 w4x4b", 4, [[0, 0], [0, 4]]],
    ["columns that are not a positive integer count as 4", "a b c d e", 0, [[0, 0], [1, 0], [2, 0], [3, 0], [0, 1]]],
    ["wider than the page", "w4x2", 2, [[0, 0]]],
  ])("%s", (_, page, columns, cells) => {
    expect(placeOnGrid(parseDraft(`| ${page}`).pages[0]!, columns)).toEqual(cells);
  });
});

describe("findItem", () => {
  const draft = parseDraft("a [D: b] | c [F: d / e] ! r");
  it.each([
    ["a", { area: "dock", page: -1, index: 0 }],
    ["b", { area: "dock", page: -1, index: 0, folderId: "D", folderPage: 0 }],
    ["c", { area: "page", page: 0, index: 0 }],
    ["e", { area: "page", page: 0, index: 0, folderId: "F", folderPage: 1 }],
    ["r", undefined],
  ])("%s", (id, location) => {
    expect(findItem(draft, id)?.location).toEqual(location);
  });
});

describe("normalizeFolderName", () => {
  it.each([
    [` ${"x".repeat(40)} `, "x".repeat(40)],
    ["x".repeat(41), undefined],
    ["   ", undefined],
    ["\u3000Games\u0085", "Games"],
  ])("%j", (name, normalized) => {
    expect(normalizeFolderName(name)).toBe(normalized);
  });
});

describe("toArrangement", () => {
  it("sends refs, existing folders by ref with their name only once renamed, new folders whole", () => {
    const draft = parseDraft("a [D: b] | c [F: d / e] [new:5=Made: f] w2x2 ?u");
    const renamed = {
      ...draft,
      pages: [draft.pages[0]!.map((item) => (item.id === "F" ? { ...item, renamed: true as const } : item))],
    };
    expect(toArrangement(renamed)).toEqual({
      dock: [{ ref: "a" }, { ref: "D", pages: [[{ ref: "b" }]] }],
      pages: [[
        { ref: "c" },
        { ref: "F", name: "F", pages: [[{ ref: "d" }], [{ ref: "e" }]] },
        { newFolder: true, name: "Made", pages: [[{ ref: "f" }]] },
        { ref: "w2x2" },
        { ref: "?u" },
      ]],
    });
  });

  it("lists the removed apps in removal order, and only when there are any", () => {
    expect(toArrangement(parseDraft("| a ! c b")).removed).toEqual([{ ref: "c" }, { ref: "b" }]);
    expect(toArrangement({ ...parseDraft("| a"), removed: [] })).not.toHaveProperty("removed");
  });
});
