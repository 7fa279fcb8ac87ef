import { describe, expect, it } from "vitest";

import { diffLayouts } from "./change_summary";
import { buildDemoLayout, DEMO_APP_NAMES } from "./demo";
import { allItems, DEFAULT_GRID_LIMITS, pageUsage } from "./draft";
import { applyToHistory, createHistory } from "./history";

describe("buildDemoLayout", () => {
  const demo = buildDemoLayout();

  it("is the same layout, ids included, every time", () => {
    expect(buildDemoLayout()).toEqual(demo);
  });

  it("hands the apps out in list order, with folders, the widget, the unknown item and a second copy", () => {
    const summary = [demo.dock, ...demo.pages].map((items) =>
      items.map((item) =>
        item.pages ? `${item.id} ${item.name} ${item.pages.map((page) => page.length).join("+")}` : item.id,
      ),
    );
    const ids = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, n) => `demo.${from + n}`);
    expect(summary).toEqual([
      ids(0, 3),
      [...ids(4, 13), "demo.f65 Utilities 6", "demo.f66 Travel 9+2", "demo.w63"],
      [...ids(31, 42), "demo.f67 Games 4", "demo.dup69"],
      [...ids(47, 54), "demo.u64", "demo.f70 Reading 3"],
      ids(58, 62),
    ]);
    expect(demo.pages.map(pageUsage)).toEqual([16, 14, 10, 5]);
    expect(demo).not.toHaveProperty("removed");
  });

  it("names and bundle ids come from the list", () => {
    const items = allItems(demo);
    const byId = new Map(items.map((item) => [item.id, item]));
    expect(byId.get("demo.0")).toEqual({ id: "demo.0", kind: "app", name: "Notes Plus", bundleId: "com.example.notesplus" });
    expect(byId.get("demo.37")!.bundleId).toBe("com.example.voicememox");
    expect(byId.get("demo.dup69")).toEqual({ ...byId.get("demo.0"), id: "demo.dup69" });
    expect(byId.get("demo.w63")).toEqual({ id: "demo.w63", kind: "widget", name: "Calendar widget", span: [2, 2] });
    expect(byId.get("demo.u64")).toEqual({ id: "demo.u64", kind: "unknown", name: "Unrecognized item (preserved)" });
    expect(items.filter((item) => item.kind === "app").map((item) => item.name).sort())
      .toEqual([...DEMO_APP_NAMES, "Notes Plus"].sort());
  });

  it("an app dragged from the Dock to page 4 and back leaves no change", () => {
    let history = createHistory(demo);
    history = applyToHistory(history, { type: "move", ids: ["demo.1"], toPage: 3 }, DEFAULT_GRID_LIMITS).history;
    history = applyToHistory(history, { type: "moveToDock", ids: ["demo.1"], beforeId: "demo.2" }, DEFAULT_GRID_LIMITS).history;
    expect(history.past).toHaveLength(2);
    expect(diffLayouts(history.baseline, history.present)).toEqual([]);
  });
});
