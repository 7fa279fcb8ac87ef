import { describe, expect, it } from "vitest";

import type { CaptureReply, LayoutSummary } from "../backend";
import { probeOf, readOf } from "../connection/testing/fixtures";
import { DEFAULT_GRID_LIMITS } from "../model/draft";
import { createHistory } from "../model/history";
import { parseDraft, printDraft } from "../model/testing/draftText";
import {
  editorReducer,
  HELD_READ_TOAST,
  initialEditorState,
  type EditorAction,
  type EditorState,
  type ReadyRead,
} from "./editor_state";

// Dock: d; page 1: a b, folder F [x y]; page 2: c.
const START = initialEditorState(parseDraft("d | a b [F: x y] | c"));
const MOVE_A: EditorAction = { type: "edit", op: { type: "move", ids: ["a"], toPage: 1 } };

const run = (state: EditorState, ...actions: EditorAction[]) => actions.reduce(editorReducer, state);
const draft = (state: EditorState) => (state.history ? printDraft(state.history.present) : null);

const app = (id: string) => ({ id, kind: "app", name: id, bundleId: id });
function readOfPage(snapshotDir: string, ...ids: string[]): ReadyRead {
  const summary = { dock: [], pages: [ids.map(app)] } as unknown as LayoutSummary;
  const read: CaptureReply = { ...readOf(snapshotDir), summary, metrics: { homeScreenIconDockMaxCount: 3 } };
  return { probe: probeOf(), read };
}
const FIRST = readOfPage("/s/1", "a", "b");
const SECOND = readOfPage("/s/2", "b", "a");
const fromPhone = run(initialEditorState(null), { type: "read", ready: FIRST });

describe("editorReducer: edits and what follows them", () => {
  type Expected = Partial<Omit<EditorState, "toast">> & { draft?: string; toast?: string | null };
  it.each<[string, EditorState, EditorAction[], Expected]>([
    ["an accepted edit", START, [MOVE_A], { draft: "d | b [F: x y] | c a", toast: null }],
    ["a refused edit says why and changes nothing", START, [{ type: "edit", op: { type: "move", ids: ["zz"], toPage: 0 } }],
      { draft: "d | a b [F: x y] | c", toast: "An item in the selection no longer exists." }],
    ["undo and redo", START, [MOVE_A, { type: "undo" }], { draft: "d | a b [F: x y] | c" }],
    ["Delete removes the selection and clears it", START, [{ type: "select", id: "a", additive: false }, { type: "removeSelection" }],
      { draft: "d | b [F: x y] | c ! a", selection: [] }],
    ["a refused Delete keeps the selection", START, [{ type: "select", id: "d", additive: false }, { type: "removeSelection" }],
      { selection: ["d"], toast: "Drag Dock apps onto a page first. Removing them straight from the Dock isn't supported yet." }],
    ["Ungroup leaves nothing selected or inspected", START,
      [{ type: "open", id: "F" }, { type: "edit", op: { type: "ungroupFolder", folderId: "F" } }],
      { draft: "d | a b x y | c", selection: [], inspectedId: null }],
    ["a combine drop asks for the name; Create inspects the new folder", START,
      [{ type: "drop", action: { kind: "newFolder", targetId: "a", ids: ["b"] } }, { type: "createFolder", name: "Fun", newId: "new:1" }],
      { draft: "d | [new:1=Fun: a b] [F: x y] | c", pendingFolder: null, selection: ["new:1"], inspectedId: "new:1" }],
    ["a refused new folder still closes its dialog", START,
      [{ type: "askFolderName", targetId: "a", ids: ["F"] }, { type: "createFolder", name: "Fun", newId: "new:1" }],
      { draft: "d | a b [F: x y] | c", pendingFolder: null, toast: "Folders can't go inside other folders." }],
    ["the rename dialog closes on the same name", START, [{ type: "askRename", folderId: "F" }, { type: "rename", name: "F" }],
      { renameTarget: null, draft: "d | a b [F: x y] | c" }],
    ["an accepted rename closes it", START, [{ type: "askRename", folderId: "F" }, { type: "rename", name: "G" }],
      { renameTarget: null, draft: "d | a b [F=G: x y] | c" }],
    ["a refused rename keeps it open", START, [{ type: "askRename", folderId: "F" }, { type: "rename", name: " " }],
      { renameTarget: { folderId: "F", name: "F" }, toast: "Folder names must be 1–40 characters." }],
    ["a drop's message is the toast", START, [{ type: "drop", action: { kind: "toast", text: "No." } }], { toast: "No." }],
  ])("%s", (_name, state, actions, expected) => {
    const next = run(state, ...actions);
    const { draft: shown, toast, ...fields } = expected;
    if (shown !== undefined) expect(draft(next)).toBe(shown);
    if (toast !== undefined) expect(next.toast?.text ?? null).toBe(toast);
    expect(next).toMatchObject(fields);
  });

  it("counts toasts, so that the same text shown again starts again", () => {
    const twice = run(START, { type: "toast", text: "No." }, { type: "toast", text: "No." });
    expect(twice.toast).toEqual({ text: "No.", serial: 2 });
    expect(run(twice, { type: "dismissToast" }).toast).toBeNull();
  });
});

describe("editorReducer: what the inspector names", () => {
  it.each<[string, EditorAction[], readonly string[], string | null]>([
    ["a click inspects the item", [{ type: "select", id: "b", additive: false }], ["b"], "b"],
    ["a drag selects what it grabbed and keeps the inspected folder", [{ type: "open", id: "F" }, { type: "grab", id: "a" }], ["a"], "F"],
    ["once placed, the dragged item is inspected", [{ type: "open", id: "F" }, { type: "grab", id: "a" }, { type: "drop", action: { kind: "edit", op: { type: "move", ids: ["a"], toPage: 1 } } }], ["a"], "a"],
    ["a drag outside an inspected folder inspects what it grabbed at once", [{ type: "open", id: "d" }, { type: "grab", id: "b" }], ["b"], "b"],
    ["a cancelled drag inspects what it grabbed", [{ type: "open", id: "F" }, { type: "grab", id: "b" }, { type: "drop", action: { kind: "none" } }], ["b"], "b"],
    ["a drag inside the inspected folder keeps it", [{ type: "open", id: "F" }, { type: "grab", id: "x" },
      { type: "drop", action: { kind: "edit", op: { type: "moveInFolder", ids: ["x"], folderId: "F", page: 0 } } }], ["x"], "F"],
    ["a drag of several inspects none of them", [{ type: "open", id: "F" }, { type: "select", id: "a", additive: false },
      { type: "select", id: "b", additive: true }, { type: "drop", action: { kind: "none" } }], ["a", "b"], null],
    ["undoing a drop brings back the dragged item, named alone", [{ type: "open", id: "F" }, { type: "grab", id: "a" },
      { type: "drop", action: { kind: "edit", op: { type: "move", ids: ["a"], toPage: 1 } } }, { type: "undo" }], ["a"], "a"],
    ["undo brings back what the undone Delete took away", [{ type: "select", id: "b", additive: false }, { type: "removeSelection" },
      { type: "undo" }], ["b"], "b"],
    ["redo takes it away again", [{ type: "select", id: "b", additive: false }, { type: "removeSelection" },
      { type: "undo" }, { type: "redo" }], [], "b"],
    ["undoing a new folder selects what went into it", [{ type: "select", id: "a", additive: false },
      { type: "drop", action: { kind: "newFolder", targetId: "b", ids: ["a"] } }, { type: "createFolder", name: "Fun", newId: "new:1" },
      { type: "undo" }], ["a"], "a"],
    ["a reveal inside a folder inspects the folder", [{ type: "reveal", id: "y" }], [], "F"],
    ["Escape clears the selection, not the inspection", [{ type: "open", id: "b" }, { type: "clearSelection" }], [], "b"],
  ])("%s", (_name, actions, selection, inspectedId) => {
    expect(run(START, ...actions)).toMatchObject({ selection, inspectedId });
  });

  it("pulses the revealed cell, or its folder, anew for each reveal", () => {
    const once = run(START, { type: "reveal", id: "y" });
    const again = run(once, { type: "reveal", id: "y" });
    expect(again.highlight).toEqual({ id: "F" });
    expect(again.highlight).not.toBe(once.highlight);
    expect(run(again, { type: "highlightEnded" }).highlight).toBeNull();
    expect(run(START, { type: "reveal", id: "gone" })).toBe(START);
  });
});

describe("editorReducer: reads of the phone", () => {
  const edited = run(fromPhone, { type: "edit", op: { type: "move", ids: ["b"], toPage: 0, beforeId: "a" } });

  it("builds the draft, its grid rules and a fresh selection from a read", () => {
    const next = run({ ...fromPhone, selection: ["a"], inspectedId: "a" }, { type: "read", ready: SECOND });
    expect(draft(next)).toBe("| b a");
    expect(next).toMatchObject({ source: SECOND, heldRead: null, selection: [], inspectedId: null });
    expect(next.limits).toEqual({ ...DEFAULT_GRID_LIMITS, dock: 3 });
  });

  it("changes nothing for a read it has", () => {
    expect(run(fromPhone, { type: "read", ready: FIRST })).toBe(fromPhone);
    const held = run(edited, { type: "read", ready: SECOND });
    expect(run(held, { type: "read", ready: SECOND })).toBe(held);
  });

  it("holds a read that comes while the draft has changes, and says so; Discard shows it", () => {
    const held = run(edited, { type: "read", ready: SECOND });
    expect(held.history).toBe(edited.history);
    expect(held).toMatchObject({ source: FIRST, heldRead: SECOND, toast: { text: HELD_READ_TOAST } });
    const discarded = run(held, { type: "discard" });
    expect(draft(discarded)).toBe("| b a");
    expect(discarded).toMatchObject({ source: SECOND, heldRead: null });
    expect(discarded.history!.past).toEqual([]);
  });

  it("lets the read a commit waited for replace the draft it applied, unless it was edited since", () => {
    const awaited = run(edited, { type: "awaitRead" });
    expect(run(awaited, { type: "read", ready: SECOND }).source).toBe(SECOND);
    const editedSince = run(awaited, { type: "edit", op: { type: "move", ids: ["a"], toPage: 1 } });
    expect(run(editedSince, { type: "read", ready: SECOND }).heldRead).toBe(SECOND);
  });

  it("holds a read while undone edits can be redone; Discard without a held read goes back to the baseline", () => {
    const undone = run(edited, { type: "undo" });
    expect(run(undone, { type: "read", ready: SECOND })).toMatchObject({ source: FIRST, heldRead: SECOND });
    expect(run(undone, { type: "discard" }, { type: "read", ready: SECOND }).source).toBe(SECOND);
    const discarded = run(edited, { type: "discard" });
    expect(discarded.history).toEqual(createHistory(edited.history!.baseline));
  });

  it("does nothing to a screen without a draft but take its first read", () => {
    const empty = initialEditorState(null);
    for (const action of [MOVE_A, { type: "undo" }, { type: "discard" }, { type: "select", id: "a", additive: false }] as const) {
      expect(run(empty, action)).toBe(empty);
    }
  });
});
