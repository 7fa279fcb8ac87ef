// The one way a layout change reaches the phone: the backend prepares and checks a plan,
// the dialog shows what changes and how well each kind is tested, commits it once, and
// shows the outcome the backend read back from the phone. It never touches the draft.
import { useId, useMemo, useState } from "react";

import type { ApplyResult } from "../backend";
import { changeText, diffLayoutSummaries, type ChangeEntry } from "../model/change_summary";
import { Dialog } from "../ui/Dialog";
import { ChangeActions } from "./actions";
import { CutList, NameList } from "./lists";
import {
  canApply,
  canRetry,
  differenceText,
  errorText,
  kindLabel,
  kindPill,
  leftOutText,
  positionText,
  type PlanPreview,
} from "./review_rules";
import { usePrepareCommit, type PrepareCommitProps } from "./prepare_commit";

export { CHANGE_KIND_LABELS, RETRYABLE_PREPARE_CODES } from "./review_rules";
export { NameList } from "./lists";

export interface ReviewDialogProps extends PrepareCommitProps<PlanPreview, ApplyResult> {
  title: string;
  // With demo, the draft's changes only: nothing is prepared or applied.
  changes: readonly ChangeEntry[];
}

const CHANGE_LIMIT = 60;
const POSITION_LIMIT = 200;
const DIFFERENCE_LIMIT = 10;

export function ReviewDialog({ title, changes, ...props }: ReviewDialogProps) {
  const headingId = useId();
  const { state, acknowledged, setAcknowledged, retry, commit: apply, close } = usePrepareCommit(props, canApply);
  const demo = props.demo ?? false;
  const [detailsOpen, setDetailsOpen] = useState<boolean | null>(null);

  const plan = state.k === "ready" || state.k === "committing" ? state.plan : null;
  const lines = useMemo(() => {
    if (changes.length > 0) return changes;
    return plan?.layouts ? diffLayoutSummaries(plan.layouts.current, plan.layouts.target) : [];
  }, [changes, plan]);
  const positions = changes.length === 0 ? (plan?.preview ?? []) : [];
  const experimental = plan !== null && plan.report.experimental.length > 0;
  const applyAllowed = state.k === "ready" && canApply(state.plan, acknowledged);

  return (
    <Dialog
      labelledBy={headingId}
      onCancel={close}
      escapeCancels={state.k !== "committing"}
      stage={state.k}
      className="review"
    >
      <h2 id={headingId}>{title}</h2>
      {lines.length > 0 && <CutList label="Changes" items={lines} limit={CHANGE_LIMIT} row={changeText} />}
      {positions.length > 0 && (
        <details
          open={detailsOpen ?? lines.length === 0}
          onToggle={(event) => setDetailsOpen(event.currentTarget.open)}
        >
          <summary>Show details: every position that changes ({positions.length})</summary>
          <CutList label="Position changes" items={positions} limit={POSITION_LIMIT} row={positionText} />
        </details>
      )}
      <div className="callout">No apps will be uninstalled. Only Home Screen positions and folders change.</div>
      {plan?.leftOut && plan.leftOut.length > 0 && (
        <div className="callout">
          {leftOutText(plan.leftOut.length)}
          <NameList label="Left out" names={plan.leftOut} />
        </div>
      )}
      {plan && [plan.addedAtEnd, plan.replaced, plan.toLibrary].some((names) => names && names.length > 0) && (
        <div className="callout">
          Nothing added since this snapshot is lost.
          {plan.addedAtEnd && plan.addedAtEnd.length > 0 && (
            <>
              {" These go after your last page, starting a new page if needed:"}
              <NameList label="Added at the end" names={plan.addedAtEnd} />
            </>
          )}
          {plan.replaced && plan.replaced.length > 0 && (
            <>
              {" These take the place of the matching shortcut or widget that was there before:"}
              <NameList label="Back in the old spot" names={plan.replaced} />
            </>
          )}
          {plan.toLibrary && plan.toLibrary.length > 0 && (
            <>
              {" Your Home Screen is full, so these new apps go to the App Library (they stay installed):"}
              <NameList label="To the App Library" names={plan.toLibrary} />
            </>
          )}
        </div>
      )}
      {demo && <div className="callout warn">Demo layout — changes here do not affect an iPhone.</div>}
      {!demo && state.k === "preparing" && (
        <div className="callout" role="status">
          Reading your iPhone and checking the plan…
        </div>
      )}
      {plan && (
        <>
          <ul className="kind-list" aria-label="Kinds of change">
            {Object.keys(plan.report.changes).map((kind) => {
              const pill = kindPill(plan, kind);
              return (
                <li key={kind}>
                  <span>{kindLabel(kind)}</span> <span className={`pill ${pill.tone}`}>{pill.text}</span>
                </li>
              );
            })}
          </ul>
          {plan.report.blocked.map((text, index) => (
            <div className="callout bad" key={index}>
              {text}
            </div>
          ))}
          <div className="callout">
            Your current layout was saved before this preview
            {plan.baselineSnapshot !== "" && (
              <>
                {" at "}
                <code className="path">{plan.baselineSnapshot}</code>
              </>
            )}
            . Please don't rearrange icons on the phone while applying.
          </div>
          {plan.unchanged && <div className="callout">Nothing to apply — this matches your iPhone.</div>}
        </>
      )}
      {experimental && state.k === "ready" && !state.plan.unchanged && (
        <label className="callout warn acknowledge">
          <input type="checkbox" checked={acknowledged} onChange={(event) => setAcknowledged(event.target.checked)} />
          Some changes haven't been tested on your iPhone yet. Apply anyway — the result will be read back and
          checked, and your saved layout can be restored.
        </label>
      )}
      {state.k === "committing" && (
        <div className="callout" role="status">
          Applying to your iPhone and reading it back… Keep it connected and unlocked.
        </div>
      )}
      {state.k === "done" && <Outcome result={state.result} />}
      {state.k === "error" && (
        <div className="callout bad" role="alert">
          {errorText(state.error, state.during)}
        </div>
      )}
      <ChangeActions done={state.k === "done"} committing={state.k === "committing"} close={close}>
        {!demo &&
          (state.k === "error" && canRetry(state.error, state.during) ? (
            <button className="btn primary" type="button" onClick={retry}>
              Try again
            </button>
          ) : (
            <button className="btn primary" type="button" disabled={!applyAllowed} onClick={() => void apply()}>
              Apply to iPhone
            </button>
          ))}
      </ChangeActions>
    </Dialog>
  );
}

function Outcome({ result }: { result: ApplyResult }) {
  if (result.outcome === "verified") {
    return (
      <div className="callout ok" role="status">
        Done. Your iPhone now matches this layout — checked by reading it back.
      </div>
    );
  }
  if (result.outcome === "outcomeUnknown") {
    return (
      <div className="callout bad" role="alert">
        We cannot yet confirm what changed. Reconnect to check the iPhone.
      </div>
    );
  }
  const differences = result.differenceFromTarget ?? [];
  return (
    <>
      <div className="callout warn" role="alert">
        The iPhone layout differs from the plan. Review the observed result.
      </div>
      {differences.length > 0 && (
        <ul className="cut-list" aria-label="Differences from the plan">
          {differences.slice(0, DIFFERENCE_LIMIT).map((difference, index) => (
            <li key={index}>{differenceText(difference)}</li>
          ))}
        </ul>
      )}
    </>
  );
}
