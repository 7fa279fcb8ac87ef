// Deleting apps destroys their data, so the dialog has the backend check the apps first,
// asks for an explicit acknowledgement, and shows per app what reading the phone's app list
// again confirmed. It works on what is on the phone, never on the draft.
import { useId, useRef } from "react";

import type { UninstallAppResult, UninstallPreview, UninstallResult, UninstallStatus } from "../backend";
import { Dialog } from "../ui/Dialog";
import { counted } from "../ui/counted";
import { ChangeActions } from "./actions";
import { CutList } from "./lists";
import { usePrepareCommit, type PrepareCommitProps } from "./prepare_commit";
import type { Tone } from "./review_rules";

/** The pill of each status an app can end with. */
export const UNINSTALL_STATUS_PILLS: Readonly<Record<UninstallStatus, { text: string; tone: Tone }>> = {
  deleted: { text: "Deleted", tone: "ok" },
  stillInstalled: { text: "Still installed", tone: "warn" },
  notInstalled: { text: "Already gone", tone: "ok" },
  notEligible: { text: "Can't be deleted here", tone: "warn" },
  notAttempted: { text: "Not attempted", tone: "warn" },
  unknown: { text: "Unknown — reconnect to check", tone: "bad" },
};

export interface UninstallDialogProps extends PrepareCommitProps<UninstallPreview, UninstallResult> {
  // With demo, the apps are listed only: nothing is checked or deleted. The apps as the
  // editor names them, shown until the backend's plan arrives.
  names: readonly string[];
}

const NAME_LIMIT = 60;

function resultName(app: UninstallAppResult): string {
  return typeof app.name === "string" ? app.name : app.bundleId;
}

function statusPill(status: string): { text: string; tone: Tone | "" } {
  return UNINSTALL_STATUS_PILLS[status as UninstallStatus] ?? { text: status, tone: "" };
}

export function UninstallDialog({ names, ...props }: UninstallDialogProps) {
  const headingId = useId();
  const warningId = useId();
  const cancel = useRef<HTMLButtonElement>(null);
  // One prepare per dialog: there is no retry, and a failed commit needs a new dialog.
  const { state, acknowledged, setAcknowledged, commit: remove, close } = usePrepareCommit(
    props,
    (_plan, acknowledged) => acknowledged,
  );
  const demo = props.demo ?? false;

  const shown = state.k === "ready" || state.k === "committing" ? state.plan.apps.map((app) => app.name) : names;
  const deleteLabel = `Delete ${counted(shown.length, "app")}`;

  return (
    <Dialog
      role="alertdialog"
      labelledBy={headingId}
      describedBy={state.k === "done" ? undefined : warningId}
      onCancel={close}
      escapeCancels={state.k !== "committing"}
      initialFocus={cancel}
      stage={state.k}
    >
      <h2 id={headingId}>{deleteLabel} from your iPhone?</h2>
      {state.k === "done" ? (
        <ul className="cut-list" aria-label="Results">
          {state.result.apps.map((app, index) => {
            const pill = statusPill(app.status);
            return (
              <li key={index}>
                <span>{resultName(app)}</span> <span className={`pill ${pill.tone}`}>{pill.text}</span>
              </li>
            );
          })}
        </ul>
      ) : (
        <>
          <CutList label="Apps to delete" items={shown} limit={NAME_LIMIT} row={(name) => name} />
          <div className="callout bad" id={warningId}>
            Uninstall these apps? Their local data may be deleted. A layout snapshot cannot recover it. You can reinstall
            apps from the App Store, but data that isn't in iCloud or the app's own account may be lost.
          </div>
          <div className="callout">Each app is deleted one at a time, then the app list is read again to confirm.</div>
        </>
      )}
      {demo && <div className="callout warn">Demo layout — nothing is deleted.</div>}
      {!demo && state.k === "preparing" && (
        <div className="callout" role="status">
          Checking these apps on your iPhone…
        </div>
      )}
      {state.k === "ready" && (
        <label className="callout acknowledge">
          <input type="checkbox" checked={acknowledged} onChange={(event) => setAcknowledged(event.target.checked)} />
          I understand these apps and their data will be deleted from my iPhone, and this can't be undone here.
        </label>
      )}
      {state.k === "committing" && (
        <div className="callout" role="status">
          Deleting apps… Keep your iPhone connected and unlocked.
        </div>
      )}
      {state.k === "done" && <Outcome outcome={state.result.outcome} />}
      {state.k === "error" && (
        <div className="callout bad" role="alert">
          {state.error.message}
        </div>
      )}
      <ChangeActions done={state.k === "done"} committing={state.k === "committing"} close={close} cancelRef={cancel}>
        {!demo && (
          <button
            className="btn danger-solid"
            type="button"
            disabled={state.k !== "ready" || !acknowledged}
            onClick={() => void remove()}
          >
            {deleteLabel}
          </button>
        )}
      </ChangeActions>
    </Dialog>
  );
}

function Outcome({ outcome }: { outcome: string }) {
  if (outcome === "verified") {
    return (
      <div className="callout ok" role="status">
        Done — confirmed by reading your iPhone's app list.
      </div>
    );
  }
  if (outcome === "partial") {
    return (
      <div className="callout warn" role="alert">
        Some apps weren't deleted. Nothing was retried automatically.
      </div>
    );
  }
  return (
    <div className="callout bad" role="alert">
      We couldn't confirm every result. Reconnect your iPhone to check.
    </div>
  );
}
