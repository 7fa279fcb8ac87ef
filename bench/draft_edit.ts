// The editor's model on the largest layout, under Node: the summary made a draft, and one
// move with its change list. The edit and its diff must stay well inside the time one
// redraw of the canvas may take (10 ms of its 100 ms). VT_BENCH_SMOKE=1 runs each step once
// and judges nothing: the test suite's check that the benchmark still runs.
//   bash scripts/node.sh ui/node_modules/.bin/vite-node bench/draft_edit.ts
import { diffLayouts } from "../ui/src/model/change_summary";
import { DEFAULT_GRID_LIMITS, toUiLayout } from "../ui/src/model/draft";
import { applyToHistory, createHistory } from "../ui/src/model/history";
import { largestSummary } from "../ui/src/model/testing/largestSummary";

const BUDGET_MS = 10;
const SMOKE = process.env.VT_BENCH_SMOKE === "1";

// Every result is kept until the next run, so that none of the work can be left out.
let kept: unknown;

function measure(name: string, wanted: number, body: () => unknown): number {
  const runs = SMOKE ? 1 : wanted;
  for (let n = 0; n < Math.min(runs, 20); ++n) body(); // warm up
  const times: number[] = [];
  for (let n = 0; n < runs; ++n) {
    const start = performance.now();
    kept = body();
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  const median = times[Math.floor(runs / 2)]!;
  const p95 = times[Math.floor(runs * 0.95)]!;
  if (kept === undefined) throw new Error(`${name} gave nothing`);
  console.log(`${name.padEnd(44)} median ${median.toFixed(3)} ms  p95 ${p95.toFixed(3)} ms`);
  return median;
}

const summary = largestSummary();
measure("toUiLayout (2,374 apps)", 200, () => toUiLayout(summary));

const history = createHistory(toUiLayout(summary));
const pageCount = history.present.pages.length;
const moves = [
  ["move an app to a new last page", { type: "move", ids: ["1.0"], toPage: pageCount }],
  ["move an app within its page", { type: "move", ids: ["1.0"], toPage: 0, beforeId: "1.20" }],
  ["move an app out of a folder", { type: "move", ids: ["3.23.7.4"], toPage: pageCount }],
] as const;
for (const [name, op] of moves) {
  const check = applyToHistory(history, op, DEFAULT_GRID_LIMITS);
  if (!check.result.ok) throw new Error(`${name}: ${check.result.reason}`);
  const median = measure(`${name} + diffLayouts`, 300, () => {
    const next = applyToHistory(history, op, DEFAULT_GRID_LIMITS).history;
    return diffLayouts(next.baseline, next.present);
  });
  console.log(`${"".padEnd(44)} ${(median / BUDGET_MS).toFixed(3)} of the ${BUDGET_MS} ms budget`);
}
