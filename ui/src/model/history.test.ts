import { describe, expect, it } from "vitest";

import { diffLayouts } from "./change_summary";
import { DEFAULT_GRID_LIMITS, type UiLayout } from "./draft";
import type { EditOp } from "./edits";
import { applyToHistory, createHistory, redo, resetHistory, undo, type DraftHistory } from "./history";
import { parseDraft } from "./testing/draftText";

function edited(draft: string, ops: EditOp[]): DraftHistory {
  let history = createHistory(parseDraft(draft));
  for (const op of ops) {
    const next = applyToHistory(history, op, DEFAULT_GRID_LIMITS);
    expect(next.result).toMatchObject({ ok: true });
    history = next.history;
  }
  return history;
}

describe("history", () => {
  const move = (id: string): EditOp => ({ type: "move", ids: [id], toPage: 1 });

  it("undoes, redoes, forgets the redo list on a new edit and resets to the baseline", () => {
    const two = edited("| a b c | d", [move("a"), move("b")]);
    const back = undo(two);
    expect(back.present).toBe(two.past[1]);
    expect(redo(back).present).toBe(two.present);
    const branched = applyToHistory(back, move("c"), DEFAULT_GRID_LIMITS).history;
    expect(branched.future).toEqual([]);
    expect(redo(branched)).toBe(branched);
    const reset = resetHistory(branched);
    expect(reset).toEqual(createHistory(two.baseline));
    expect(undo(reset)).toBe(reset);
  });

  it("leaves the history as it was when an edit is refused", () => {
    const history = createHistory(parseDraft("| a"));
    const { history: after, result } = applyToHistory(history, move("zz"), DEFAULT_GRID_LIMITS);
    expect(after).toBe(history);
    expect(result.ok).toBe(false);
  });

  it("keeps undo possible after an edit and its reverse, while there is no change", () => {
    const history = edited("a b | c d", [
      { type: "moveToDock", ids: ["c"] },
      { type: "move", ids: ["c"], toPage: 0, beforeId: "d" },
    ]);
    expect(diffLayouts(history.baseline, history.present)).toEqual([]);
    expect(history.past).toHaveLength(2);
  });
});

it("keeps the draft it started from intact for undo", () => {
  const start: UiLayout = parseDraft("| a b | c");
  const frozen = structuredClone(start);
  edited("| a b | c", [{ type: "move", ids: ["a"], toPage: 1 }]);
  expect(start).toEqual(frozen);
});
