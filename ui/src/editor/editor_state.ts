// The editor's state and the one pure function that changes it: the draft history and the
// read it was built from, the selection and the inspected item, the pulse of a revealed
// cell, the folder-name and rename dialogs, and the toast. The canvas, the panes and the
// keys dispatch actions; timers, scrolling and new ids stay in the screen and arrive here as
// data.
import type { CaptureReply, DeviceInfo } from "../backend";
import type { DropAction } from "../canvas/drop_rules";
import { diffLayouts } from "../model/change_summary";
import { DEFAULT_GRID_LIMITS, findItem, gridLimits, toUiLayout, type GridLimits, type UiLayout } from "../model/draft";
import type { EditOp } from "../model/edits";
import { applyToHistory, createHistory, redo, resetHistory, undo, type DraftHistory } from "../model/history";
import { selectItem } from "./editor_rules";

/** A read of the phone with the probe it was made after. */
export interface ReadyRead {
  probe: DeviceInfo;
  read: CaptureReply;
}

export interface PendingFolder {
  readonly targetId: string;
  readonly ids: readonly string[];
}

export interface RenameTarget {
  readonly folderId: string;
  readonly name: string;
}

export interface Toast {
  readonly text: string;
  /** A new toast with the same text still restarts its time. */
  readonly serial: number;
}

export interface EditorState {
  readonly history: DraftHistory | null;
  /** The read the draft was built from (none in the demo). */
  readonly source: ReadyRead | null;
  /** The grid rules of the source's phone. */
  readonly limits: GridLimits;
  /** A later read that came while the draft had changes: it replaces the draft once they
   * are discarded. */
  readonly heldRead: ReadyRead | null;
  /** The history a commit asked the phone to be read again for: that read replaces it. */
  readonly readAwaited: DraftHistory | null;
  readonly selection: readonly string[];
  readonly inspectedId: string | null;
  /** The cell pulsing after a reveal; a new object for every reveal. */
  readonly highlight: { readonly id: string } | null;
  readonly pendingFolder: PendingFolder | null;
  readonly renameTarget: RenameTarget | null;
  readonly toast: Toast | null;
}

export type EditorAction =
  /** The connection published a read (one it published before changes nothing). */
  | { type: "read"; ready: ReadyRead }
  /** A commit asks for the next read, which shows what the phone now has. */
  | { type: "awaitRead" }
  | { type: "edit"; op: EditOp }
  | { type: "undo" }
  | { type: "redo" }
  | { type: "discard" }
  | { type: "select"; id: string; additive: boolean }
  /** A drag took an item outside the selection: it alone is selected, and the inspector
   * keeps what it shows (an inspected folder's view takes drops). */
  | { type: "grab"; id: string }
  | { type: "open"; id: string }
  | { type: "reveal"; id: string }
  | { type: "highlightEnded" }
  | { type: "clearSelection" }
  | { type: "clearInspection" }
  | { type: "removeSelection" }
  | { type: "drop"; action: DropAction }
  | { type: "askFolderName"; targetId: string; ids: readonly string[] }
  | { type: "createFolder"; name: string; newId: string }
  | { type: "cancelFolder" }
  | { type: "askRename"; folderId: string }
  | { type: "rename"; name: string }
  | { type: "cancelRename" }
  | { type: "toast"; text: string }
  | { type: "dismissToast" };

export const HELD_READ_TOAST =
  "Your iPhone was read again. Your draft changes are kept: discard or apply them to see the new read.";

const NO_SELECTION = {
  selection: [],
  inspectedId: null,
  highlight: null,
} as const;

export function initialEditorState(demoLayout: UiLayout | null): EditorState {
  return {
    history: demoLayout ? createHistory(demoLayout) : null,
    source: null,
    limits: DEFAULT_GRID_LIMITS,
    heldRead: null,
    readAwaited: null,
    ...NO_SELECTION,
    pendingFolder: null,
    renameTarget: null,
    toast: null,
  };
}

function withToast(state: EditorState, text: string): EditorState {
  return { ...state, toast: { text, serial: (state.toast?.serial ?? 0) + 1 } };
}

function hasChanges(history: DraftHistory): boolean {
  return diffLayouts(history.baseline, history.present).length > 0;
}

// A new draft from a read: its history starts afresh and nothing is selected.
function fromRead(state: EditorState, ready: ReadyRead): EditorState {
  return {
    ...state,
    history: createHistory(toUiLayout(ready.read.summary)),
    source: ready,
    limits: gridLimits(ready.read.metrics),
    heldRead: null,
    readAwaited: null,
    ...NO_SELECTION,
  };
}

// A read replaces the draft unless that would lose changes nobody asked to give up.
function onRead(state: EditorState, ready: ReadyRead): EditorState {
  if (ready.read === state.source?.read || ready.read === state.heldRead?.read) return state;
  const { history } = state;
  if (history === null || history === state.readAwaited || !hasChanges(history)) return fromRead(state, ready);
  return withToast({ ...state, heldRead: ready }, HELD_READ_TOAST);
}

// What follows an accepted edit, by its kind.
function afterEdit(state: EditorState, op: EditOp): EditorState {
  switch (op.type) {
    case "removeFromHomeScreen":
      return { ...state, selection: [] };
    case "ungroupFolder":
      return { ...state, selection: [], inspectedId: null };
    case "createFolder":
      return { ...state, selection: [op.newId], inspectedId: op.newId };
    default:
      return state;
  }
}

function onEdit(state: EditorState, op: EditOp): EditorState {
  if (!state.history) return state;
  const { history, result } = applyToHistory(state.history, op, state.limits);
  if (!result.ok) return withToast(state, result.reason);
  return afterEdit({ ...state, history }, op);
}

function stepHistory(state: EditorState, step: (history: DraftHistory) => DraftHistory): EditorState {
  return state.history ? { ...state, history: step(state.history) } : state;
}

function onSelect(state: EditorState, id: string, additive: boolean): EditorState {
  if (!state.history) return state;
  return { ...state, ...selectItem(state.history.present, state, id, additive) };
}

// From the library: an item inside a folder has its folder inspected, and the cell that
// shows it pulses.
function onReveal(state: EditorState, id: string): EditorState {
  const found = state.history && findItem(state.history.present, id);
  if (!found) return state;
  const { folderId } = found.location;
  return { ...state, inspectedId: folderId ?? state.inspectedId, highlight: { id: folderId ?? id } };
}

function onDrop(state: EditorState, action: DropAction): EditorState {
  switch (action.kind) {
    case "none":
      return state;
    case "toast":
      return withToast(state, action.text);
    case "edit":
      return onEdit(state, action.op);
    case "newFolder":
      return { ...state, pendingFolder: { targetId: action.targetId, ids: action.ids } };
  }
}

// The dialog closes whether or not the folder could be made; a refusal says why.
function onCreateFolder(state: EditorState, name: string, newId: string): EditorState {
  const folder = state.pendingFolder;
  if (!folder) return state;
  return onEdit({ ...state, pendingFolder: null }, { type: "createFolder", ids: folder.ids, targetId: folder.targetId, name, newId });
}

function onAskRename(state: EditorState, folderId: string): EditorState {
  const folder = state.history && findItem(state.history.present, folderId);
  return folder ? { ...state, renameTarget: { folderId, name: folder.item.name } } : state;
}

// The rename dialog stays open on a refusal, so that the name can be mended.
function onRename(state: EditorState, name: string): EditorState {
  const target = state.renameTarget;
  if (!target) return state;
  if (name === target.name) return { ...state, renameTarget: null };
  const next = onEdit(state, { type: "renameFolder", folderId: target.folderId, name });
  return next.history === state.history ? next : { ...next, renameTarget: null };
}

export function editorReducer(state: EditorState, action: EditorAction): EditorState {
  switch (action.type) {
    case "read":
      return onRead(state, action.ready);
    case "awaitRead":
      return { ...state, readAwaited: state.history };
    case "edit":
      return onEdit(state, action.op);
    case "undo":
      return stepHistory(state, undo);
    case "redo":
      return stepHistory(state, redo);
    case "discard":
      return state.heldRead ? fromRead(state, state.heldRead) : stepHistory(state, resetHistory);
    case "select":
      return onSelect(state, action.id, action.additive);
    case "grab":
      return { ...state, selection: [action.id] };
    case "open":
      return { ...state, selection: [action.id], inspectedId: action.id };
    case "reveal":
      return onReveal(state, action.id);
    case "highlightEnded":
      return { ...state, highlight: null };
    case "clearSelection":
      return { ...state, selection: [] };
    case "clearInspection":
      return { ...state, selection: [], inspectedId: null };
    case "removeSelection":
      return onEdit(state, { type: "removeFromHomeScreen", ids: state.selection });
    case "drop":
      return onDrop(state, action.action);
    case "askFolderName":
      return { ...state, pendingFolder: { targetId: action.targetId, ids: action.ids } };
    case "createFolder":
      return onCreateFolder(state, action.name, action.newId);
    case "cancelFolder":
      return { ...state, pendingFolder: null };
    case "askRename":
      return onAskRename(state, action.folderId);
    case "rename":
      return onRename(state, action.name);
    case "cancelRename":
      return { ...state, renameTarget: null };
    case "toast":
      return withToast(state, action.text);
    case "dismissToast":
      return { ...state, toast: null };
  }
}
