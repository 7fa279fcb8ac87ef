// The machine both change dialogs run: the backend prepares a plan, the owner approves it
// once, the dialog commits it and shows the outcome. Pure transitions in a reducer; the
// hook adds the calls.
import { useReducer, useState } from "react";

import { toBackendError, type BackendError } from "../backend";
import type { Step } from "./review_rules";
import { usePrepare, type Settled } from "./use_prepare";

export type PrepareCommitState<Plan, Result> =
  | { k: "preparing" }
  | { k: "ready"; plan: Plan }
  | { k: "committing"; plan: Plan }
  | { k: "done"; result: Result }
  | { k: "error"; error: BackendError; during: Step };

export type PrepareCommitAction<Plan, Result> =
  | { type: "prepared"; settled: Settled<Plan> }
  | { type: "retry" }
  | { type: "commit" }
  | { type: "committed"; settled: Settled<Result> };

/** The next state; an action that does not fit the current state leaves it as it is. */
export function prepareCommitReducer<Plan, Result>(
  state: PrepareCommitState<Plan, Result>,
  action: PrepareCommitAction<Plan, Result>,
): PrepareCommitState<Plan, Result> {
  switch (action.type) {
    case "prepared":
      return action.settled.ok
        ? { k: "ready", plan: action.settled.value }
        : { k: "error", error: action.settled.error, during: "prepare" };
    case "retry":
      return { k: "preparing" };
    case "commit":
      return state.k === "ready" ? { k: "committing", plan: state.plan } : state;
    case "committed":
      if (state.k !== "committing") return state;
      return action.settled.ok
        ? { k: "done", result: action.settled.value }
        : { k: "error", error: action.settled.error, during: "commit" };
  }
}

/** What a change dialog is given for its plan. */
export interface PrepareCommitProps<Plan, Result> {
  // Nothing is prepared or committed: the dialog only shows what it was given.
  demo?: boolean;
  prepare?: (() => Promise<Plan>) | undefined;
  commit?: ((planToken: string, acknowledged: boolean) => Promise<Result>) | undefined;
  // With the result only after a commit; with nothing when the dialog was cancelled.
  onClose: (result?: Result) => void;
}

/** One prepare per attempt (`retry` starts the next), then at most one commit of the plan
 * prepared, when `allowed` says the owner's acknowledgement lets it go. */
export function usePrepareCommit<Plan extends { planToken: string }, Result>(
  { demo = false, prepare, commit, onClose }: PrepareCommitProps<Plan, Result>,
  allowed: (plan: Plan, acknowledged: boolean) => boolean,
) {
  const [state, dispatch] = useReducer(
    prepareCommitReducer<Plan, Result>,
    { k: "preparing" } as PrepareCommitState<Plan, Result>,
  );
  const [acknowledged, setAcknowledged] = useState(false);
  const [attempt, setAttempt] = useState(0);

  usePrepare(demo ? undefined : prepare, attempt, (settled) => dispatch({ type: "prepared", settled }));

  const retry = () => {
    dispatch({ type: "retry" });
    setAttempt((n) => n + 1);
  };

  const run = async () => {
    if (state.k !== "ready" || !commit || !allowed(state.plan, acknowledged)) return;
    const { planToken } = state.plan;
    dispatch({ type: "commit" });
    try {
      dispatch({ type: "committed", settled: { ok: true, value: await commit(planToken, acknowledged) } });
    } catch (rejection) {
      dispatch({ type: "committed", settled: { ok: false, error: toBackendError(rejection) } });
    }
  };

  // Closing after a commit always hands its outcome over, so the editor reads the phone again.
  const close = () => (state.k === "done" ? onClose(state.result) : onClose());

  return { state, acknowledged, setAcknowledged, retry, commit: run, close };
}
