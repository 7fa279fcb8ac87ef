// The page's half of the cross-check against the backend's engine, run under Node:
//   vite-node crossCheckDriver.ts REQUEST.json
// The request holds a read's summary and metrics, edit sequences to apply and how many
// random ones to draw. Printed: for each sequence the arrangement of its last draft, or
// the refusal that stopped it; for each random sequence its arrangement and whether the
// edits left a locked item on a page that no longer continues the one it stood on.
import { readFileSync } from "node:fs";

import fc from "fast-check";

import type { LayoutSummary } from "../../backend";
import { matchPages } from "../change_summary";
import { gridLimits, isMovable, toArrangement, toUiLayout, type UiLayout } from "../draft";
import { applyEdit, type EditOp } from "../edits";
import { randomEdits } from "./randomEdits";

interface Request {
  summary: LayoutSummary;
  metrics: unknown;
  sequences: EditOp[][];
  random: { seed: number; count: number };
}

// Where each locked top-level item of a page stands: its page index.
function lockedPages(layout: UiLayout): Map<string, number> {
  const pages = new Map<string, number>();
  layout.pages.forEach((page, index) => {
    for (const item of page) if (!isMovable(item)) pages.set(item.id, index);
  });
  return pages;
}

function lockedPageLost(baseline: UiLayout, draft: UiLayout): boolean {
  const matched = matchPages(baseline.pages, draft.pages);
  const before = lockedPages(baseline);
  for (const [id, page] of lockedPages(draft)) {
    if (matched[page] !== before.get(id)) return true;
  }
  return false;
}

const request = JSON.parse(readFileSync(process.argv[2]!, "utf8")) as Request;
const baseline = toUiLayout(request.summary);
const limits = gridLimits(request.metrics);

const table = request.sequences.map((ops) => {
  let draft = baseline;
  for (const op of ops) {
    const result = applyEdit(draft, op, limits);
    if (!result.ok) return { refused: result.reason };
    draft = result.layout;
  }
  return { arrangement: toArrangement(draft) };
});

const samples = fc.sample(randomEdits(baseline), { seed: request.random.seed, numRuns: request.random.count });
const random = samples.map((ops) => {
  let draft = baseline;
  let accepted = 0;
  for (const op of ops) {
    const result = applyEdit(draft, op, limits);
    if (!result.ok) continue;
    draft = result.layout;
    ++accepted;
  }
  return { accepted, arrangement: toArrangement(draft), lockedPageLost: lockedPageLost(baseline, draft) };
});

process.stdout.write(JSON.stringify({ table, random }));
