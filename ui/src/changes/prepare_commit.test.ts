import { describe, expect, it } from "vitest";

import type { BackendError } from "../backend";
import { prepareCommitReducer, type PrepareCommitAction, type PrepareCommitState } from "./prepare_commit";

type State = PrepareCommitState<string, number>;
type Action = PrepareCommitAction<string, number>;

const failure: BackendError = { code: "BUSY", message: "busy" };
const preparing: State = { k: "preparing" };
const ready: State = { k: "ready", plan: "plan" };
const committing: State = { k: "committing", plan: "plan" };
const done: State = { k: "done", result: 7 };
const failedToPrepare: State = { k: "error", error: failure, during: "prepare" };

describe("prepareCommitReducer", () => {
  it.each<[string, State, Action, State]>([
    ["a plan makes it ready", preparing, { type: "prepared", settled: { ok: true, value: "plan" } }, ready],
    ["a failed prepare", preparing, { type: "prepared", settled: { ok: false, error: failure } }, failedToPrepare],
    ["retry prepares again", failedToPrepare, { type: "retry" }, preparing],
    ["commit takes the plan prepared", ready, { type: "commit" }, committing],
    ["commit before a plan does nothing", preparing, { type: "commit" }, preparing],
    ["a second commit does nothing", committing, { type: "commit" }, committing],
    ["the outcome", committing, { type: "committed", settled: { ok: true, value: 7 } }, done],
    [
      "a failed commit",
      committing,
      { type: "committed", settled: { ok: false, error: failure } },
      { k: "error", error: failure, during: "commit" },
    ],
    ["an outcome without a commit does nothing", ready, { type: "committed", settled: { ok: true, value: 7 } }, ready],
  ])("%s", (_name, state, action, next) => {
    expect(prepareCommitReducer(state, action)).toEqual(next);
  });
});
