// The drafts the user passed through, for undo, redo and Discard. Whether there is anything
// to apply is decided by the change summary (./change_summary), not by the history.
import type { GridLimits, UiLayout } from "./draft";
import { applyEdit, type EditOp, type EditResult } from "./edits";

export interface DraftHistory {
  readonly baseline: UiLayout;
  readonly past: readonly UiLayout[];
  readonly present: UiLayout;
  readonly future: readonly UiLayout[];
}

export function createHistory(layout: UiLayout): DraftHistory {
  return { baseline: layout, past: [], present: layout, future: [] };
}

/** A refused edit gives back the same history. */
export function applyToHistory(
  history: DraftHistory,
  op: EditOp,
  limits: GridLimits,
): { history: DraftHistory; result: EditResult } {
  const result = applyEdit(history.present, op, limits);
  if (!result.ok) return { history, result };
  return {
    history: {
      baseline: history.baseline,
      past: [...history.past, history.present],
      present: result.layout,
      future: [],
    },
    result,
  };
}

export function undo(history: DraftHistory): DraftHistory {
  const previous = history.past[history.past.length - 1];
  if (previous === undefined) return history;
  return {
    baseline: history.baseline,
    past: history.past.slice(0, -1),
    present: previous,
    future: [history.present, ...history.future],
  };
}

export function redo(history: DraftHistory): DraftHistory {
  const [next, ...rest] = history.future;
  if (next === undefined) return history;
  return {
    baseline: history.baseline,
    past: [...history.past, history.present],
    present: next,
    future: rest,
  };
}

/** Discard: back to the baseline, with nothing to undo. */
export function resetHistory(history: DraftHistory): DraftHistory {
  return createHistory(history.baseline);
}
