import { describe, expect, it } from "vitest";

import type { AppSummary, SnapshotSummary } from "../backend";
import type { UiLayout } from "../model/draft";
import { parseDraft } from "../model/testing/draftText";
import {
  appsDetail,
  appsEntries,
  folderDetail,
  folderEntries,
  shownSnapshots,
  snapshotDetail,
  snapshotLabelText,
  type AppsInput,
} from "./sidebar_rules";

const app = (bundleId: string, name: string, more: Partial<AppSummary> = {}): AppSummary => ({
  bundleId,
  name,
  deletable: true,
  offloaded: false,
  onHomeScreen: true,
  type: "User",
  ...more,
});

// Dock: a; page 1: b, a web clip, folder Games [c / d]; page 2: a widget; removed: r.
const layout = parseDraft("a | b @w [Games: c / d] | w2x2 ! r");

const INSTALLED: AppSummary[] = [
  app("a", "Alpha"),
  app("b", "Beta", { offloaded: true }),
  app("c", "Gamma"),
  app("d", "Delta"),
  app("r", "Removed one"),
  app("com.apple.sys", "Settings", { deletable: false }),
  app("com.apple.hidden", "Hidden", { deletable: false }),
  app("x", "Xylo", { onHomeScreen: false }),
];

const input = (more: Partial<AppsInput> = {}): AppsInput => ({
  layout,
  installed: INSTALLED,
  demo: false,
  search: "",
  ...more,
});

const rows = (entries: ReturnType<typeof appsEntries>, of: UiLayout = layout) =>
  entries.map((entry) => [entry.name, entry.deletable, appsDetail(of, entry)]);

describe("appsEntries", () => {
  it("with the installed list: its apps, system apps only when placed, then items it lacks", () => {
    const withSystem = parseDraft("a com.apple.sys | b");
    expect(rows(appsEntries(input({ layout: withSystem })), withSystem)).toEqual([
      ["a", true, "Dock"],
      ["b", true, "Offloaded · Page 1"],
      ["com.apple.sys", false, "Apple · Dock"],
      ["Delta", true, "App Library"],
      ["Gamma", true, "App Library"],
      ["Removed one", true, "App Library"],
      ["Xylo", true, "App Library"],
    ]);
    expect(rows(appsEntries(input()))).toEqual([
      ["@w", false, "Web shortcut · Page 1"],
      ["a", true, "Dock"],
      ["b", true, "Offloaded · Page 1"],
      ["c", true, "Page 1 · Games"],
      ["d", true, "Page 1 · Games"],
      ["r", true, "Removed (draft)"],
      ["Widget", false, "Page 2"],
      ["Xylo", true, "App Library"],
    ]);
    const system = appsEntries(input({ layout: withSystem })).find((entry) => entry.bundleId === "com.apple.sys");
    expect(system).toMatchObject({ system: true, deletable: false, layoutId: "com.apple.sys" });
  });

  it("without the list: one entry per draft item, deletable only for apps in the demo", () => {
    const entries = (demo: boolean) => appsEntries(input({ installed: null, demo }));
    expect(rows(entries(false)).map(([name, deletable]) => [name, deletable])).toEqual([
      ["@w", false],
      ["a", false],
      ["b", false],
      ["c", false],
      ["d", false],
      ["r", false],
      ["Widget", false],
    ]);
    expect(entries(true).filter((entry) => entry.deletable).map((entry) => entry.name)).toEqual(["a", "b", "c", "d", "r"]);
  });

  it("an app placed twice: one entry with the list (the first place), two without", () => {
    const twice: UiLayout = {
      dock: [{ id: "0.0", kind: "app", name: "Alpha", bundleId: "a" }],
      pages: [[{ id: "1.0", kind: "app", name: "Alpha", bundleId: "a" }]],
    };
    expect(rows(appsEntries(input({ layout: twice, installed: [app("a", "Alpha")] })), twice)).toEqual([
      ["Alpha", true, "Dock"],
    ]);
    const without = appsEntries(input({ layout: twice, installed: null }));
    expect(without.map((entry) => [entry.key, appsDetail(twice, entry)])).toEqual([
      ["0.0", "Dock"],
      ["1.0", "Page 1"],
    ]);
  });

  it.each([
    ["", 8],
    ["  XY ", 1], // name, trimmed and in any case
    ["w", 2], // "@w" and "Widget"
    ["sys", 0], // a system app off the Home Screen stays hidden
    ["nothing", 0],
  ])("search %j keeps %i entries", (search, count) => {
    expect(appsEntries(input({ search }))).toHaveLength(count);
  });

  it("lists each draft as it stands: a renamed item takes its new place, a moved one its new page", () => {
    const before = parseDraft("a | b");
    const listed = (of: UiLayout) => rows(appsEntries(input({ layout: of, installed: null })), of);
    expect(listed(before)).toEqual([
      ["a", false, "Dock"],
      ["b", false, "Page 1"],
    ]);
    const renamed: UiLayout = { ...before, dock: [{ ...before.dock[0]!, name: "z" }] };
    expect(listed(renamed)).toEqual([
      ["b", false, "Page 1"],
      ["z", false, "Dock"],
    ]);
    const moved: UiLayout = { dock: [], pages: [[before.pages[0]![0]!, before.dock[0]!]] };
    expect(listed(moved)).toEqual([
      ["a", false, "Page 1"],
      ["b", false, "Page 1"],
    ]);
  });

  it("orders as the collator does, names it finds equal in the order they came in, as the names change", () => {
    const order = new Intl.Collator("en", { sensitivity: "base" });
    const names = (installed: AppSummary[]) =>
      appsEntries(input({ layout: parseDraft("|"), installed }), order).map((entry) => entry.name);
    const apps = [app("1", "beta"), app("2", "Alpha"), app("3", "Beta"), app("4", "alpha")];
    expect(names(apps)).toEqual(["Alpha", "alpha", "beta", "Beta"]);
    expect(names(apps.slice(1))).toEqual(["Alpha", "alpha", "Beta"]);
    expect(names([...apps, app("5", "Aardvark")])).toEqual(["Aardvark", "Alpha", "alpha", "beta", "Beta"]);
  });

  it("searches bundle ids too", () => {
    const named = parseDraft("| a");
    const entries = appsEntries(input({ layout: named, installed: [app("com.example.notes", "Notes")], search: "EXAMPLE" }));
    expect(entries.map((entry) => entry.name)).toEqual(["Notes"]);
  });

  it("sorts accented names in the locale's order, not by code point", () => {
    const installed = ["Zebra", "Éclair", "apple", "Ørsted", "eagle"].map((name, at) => app(`id${at}`, name));
    const names = (locale: string) =>
      appsEntries(input({ layout: parseDraft(""), installed }), new Intl.Collator(locale)).map((entry) => entry.name);
    expect(names("en")).toEqual(["apple", "eagle", "Éclair", "Ørsted", "Zebra"]);
    expect(names("da")).toEqual(["apple", "eagle", "Éclair", "Zebra", "Ørsted"]);
  });
});

describe("folders", () => {
  it("lists Dock and page folders by name with their count and place", () => {
    const folders = parseDraft("[Zz: a] | b [Games: c / d e] | [apps: f]");
    expect(folderEntries(folders).map((folder) => [folder.name, folderDetail(folders, folder)])).toEqual([
      ["apps", "1 item · Page 2"],
      ["Games", "3 items · Page 1"],
      ["Zz", "1 item · Dock"],
    ]);
  });
});

const snapshot = (label: string, more: Partial<SnapshotSummary> = {}): SnapshotSummary => ({
  snapshotDir: `/data/${label}`,
  readable: true,
  label,
  observedAt: "2026-03-01T10:20:30Z",
  device: { ProductVersion: "17.4" },
  helperVersion: "1",
  ...more,
} as SnapshotSummary);

describe("snapshots", () => {
  it.each([
    ["", "Snapshot"],
    ["read", "Read from iPhone"],
    ["baseline1", "Original layout (first read)"],
    ["preapply", "Before a change"],
    ["cyclestart", "Before a test"],
    ["prerestore", "Before a restore"],
    ["reconnect", "After reconnect"],
    ["reread", "Read from iPhone"],
    ["preuninstall", "Before deleting apps"],
    ["postuninstall", "After deleting apps"],
    ["post4", "After a change"],
    ["post12", "After a change"],
    ["postx", "postx"],
    ["custom", "custom"],
    ["toString", "toString"],
  ])("label %j reads %j", (label, text) => {
    expect(snapshotLabelText({ label })).toBe(text);
  });

  it("hides the first steps of a change and unreadable snapshots, keeping the list's order", () => {
    const list: SnapshotSummary[] = [
      snapshot("post4"),
      snapshot("post3"),
      snapshot("post2"),
      { snapshotDir: "/data/broken", readable: false },
      snapshot("post0"),
      snapshot("preapply"),
      snapshot("post"),
      snapshot("read"),
    ];
    expect(shownSnapshots(list).map((entry) => snapshotLabelText(entry))).toEqual([
      "After a change",
      "Before a change",
      "post",
      "Read from iPhone",
    ]);
  });

  it("shows the local time and iOS version, or says what is missing", () => {
    const [known, unknown, bad] = shownSnapshots([
      snapshot("read"),
      snapshot("read", { observedAt: "", device: {} } as Partial<SnapshotSummary>),
      snapshot("read", { observedAt: "soon" } as Partial<SnapshotSummary>),
    ]);
    expect(snapshotDetail(known!)).toBe(`${new Date("2026-03-01T10:20:30Z").toLocaleString()} · iOS 17.4`);
    expect(snapshotDetail(unknown!)).toBe("Unknown time · iOS ?");
    expect(snapshotDetail(bad!)).toBe("Unknown time · iOS 17.4");
  });
});
