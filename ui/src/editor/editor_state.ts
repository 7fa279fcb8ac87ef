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
import { selectItem, type SelectionState } from "./editor_rules";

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
  /** For each draft of the history's past and future, in the same order, what was selected
   * and inspected when it was left for another, so that undo and redo bring it back. */
  readonly marks: { readonly past: readonly SelectionState[]; readonly future: readonly SelectionState[] };
  /** The read the draft was built from (none in the demo). */
  readonly source: ReadyRead | null;
  /** The grid rules of the source's phone. */
  readonly limits: GridLimits;
  /** A later read that came while the draft had changes: it replaces the draft once they
   * are discarded. */
  readonly heldRead: ReadyRead | null;
  /** The history a commit or Refresh asked the phone to be read again for: that read
   * replaces it. */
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
  /** A commit or the Refresh button asks for the next read, which shows what the phone
   * now has in place of the draft it was asked from. */
  | { type: "awaitRead" }
  | { type: "edit"; op: EditOp }
  | { type: "undo" }
  | { type: "redo" }
  | { type: "discard" }
  | { type: "select"; id: string; additive: boolean }
  /** A drag took an item outside the selection: it alone is selected and inspected, except
   * that an inspected folder stays until the drag ends (its view takes drops). */
  | { type: "grab"; id: string }
  | { type: "open"; id: string }
  | { type: "reveal"; id: string }
  | { type: "highlightEnded" }
  | { type: "clearSelection" }
  | { type: "clearInspection" }
  | { type: "removeSelection" }
  /** A drag ended, with what its drop means (kind "none" when it was cancelled). */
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

const NO_MARKS = { past: [], future: [] } as const;

export function initialEditorState(demoLayout: UiLayout | null): EditorState {
  return {
    history: demoLayout ? createHistory(demoLayout) : null,
    marks: NO_MARKS,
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
    marks: NO_MARKS,
    source: ready,
    limits: gridLimits(ready.read.metrics),
    heldRead: null,
    readAwaited: null,
    ...NO_SELECTION,
  };
}

// A read replaces the draft unless that would lose work nobody asked to give up: changes,
// or undone edits that could be redone.
function onRead(state: EditorState, ready: ReadyRead): EditorState {
  if (ready.read === state.source?.read || ready.read === state.heldRead?.read) return state;
  const { history } = state;
  const work = history !== null && (hasChanges(history) || history.future.length > 0);
  if (!work || history === state.readAwaited) return fromRead(state, ready);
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

const markOf = ({ selection, inspectedId }: EditorState): SelectionState => ({ selection, inspectedId });

// `before` is the selection that an undo of the edit brings back.
function onEdit(state: EditorState, op: EditOp, before: SelectionState = markOf(state)): EditorState {
  if (!state.history) return state;
  const { history, result } = applyToHistory(state.history, op, state.limits);
  if (!result.ok) return withToast(state, result.reason);
  const marks = { past: [...state.marks.past, before], future: [] };
  return afterEdit({ ...state, history, marks }, op);
}

// The selection a mark names, as the same list when it names the same ids, so that what
// draws the selection draws again only when it changed.
function restored(state: EditorState, mark: SelectionState): SelectionState {
  const same =
    mark.selection.length === state.selection.length && mark.selection.every((id, at) => state.selection[at] === id);
  return { selection: same ? state.selection : mark.selection, inspectedId: mark.inspectedId };
}

// Undo and redo swap the selection of the draft left with the one the draft returned to had.
function onUndo(state: EditorState): EditorState {
  const mark = state.marks.past[state.marks.past.length - 1];
  if (!state.history || mark === undefined) return state;
  const marks = { past: state.marks.past.slice(0, -1), future: [markOf(state), ...state.marks.future] };
  return { ...state, history: undo(state.history), marks, ...restored(state, mark) };
}

function onRedo(state: EditorState): EditorState {
  const [mark, ...future] = state.marks.future;
  if (!state.history || mark === undefined) return state;
  const marks = { past: [...state.marks.past, markOf(state)], future };
  return { ...state, history: redo(state.history), marks, ...restored(state, mark) };
}

// A drag that takes an item outside the selection: it alone is selected, and the inspector
// names it at once, unless a folder is inspected, whose view takes drops until the drag ends.
function onGrab(state: EditorState, id: string): EditorState {
  const { history, inspectedId } = state;
  const inspected = inspectedId === null || !history ? undefined : findItem(history.present, inspectedId);
  return { ...state, selection: [id], inspectedId: inspected?.item.kind === "folder" ? inspectedId : id };
}

// Once a drag ends, the inspector names what it moved: the one item, or nothing beside
// several; an inspected folder stays while everything dragged lies inside it.
function afterDrag(state: EditorState): EditorState {
  const { history, selection, inspectedId } = state;
  if (!history) return state;
  const inspected = inspectedId === null ? undefined : findItem(history.present, inspectedId)?.item;
  const inFolder =
    inspected?.kind === "folder" &&
    selection.every((id) => findItem(history.present, id)?.location.folderId === inspected.id);
  if (inFolder) return state;
  return { ...state, inspectedId: selection.length === 1 ? selection[0]! : null };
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

function dropped(state: EditorState, action: DropAction): EditorState {
  switch (action.kind) {
    case "none":
      return state;
    case "toast":
      return withToast(state, action.text);
    case "edit":
      // Undone, the drop brings back what was dragged, named alone as after any drag.
      return onEdit(state, action.op, markOf(afterDrag(state)));
    case "newFolder":
      return { ...state, pendingFolder: { targetId: action.targetId, ids: action.ids } };
  }
}

const onDrop = (state: EditorState, action: DropAction) => afterDrag(dropped(state, action));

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
      return onUndo(state);
    case "redo":
      return onRedo(state);
    case "discard":
      if (state.heldRead) return fromRead(state, state.heldRead);
      return state.history ? { ...state, history: resetHistory(state.history), marks: NO_MARKS } : state;
    case "select":
      return onSelect(state, action.id, action.additive);
    case "grab":
      return onGrab(state, action.id);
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
