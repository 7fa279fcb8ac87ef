// Deleting apps destroys their data, so the dialog has the backend check the apps first,
// asks for an explicit acknowledgement, and shows per app what reading the phone's app list
// again confirmed. It works on what is on the phone, never on the draft.
import { useId, useRef, useState } from "react";

import {
  toBackendError,
  type BackendError,
  type UninstallAppResult,
  type UninstallPreview,
  type UninstallResult,
  type UninstallStatus,
} from "../backend";
import { Dialog } from "../ui/Dialog";
import { counted } from "../ui/counted";
import { CutList } from "./lists";
import type { Tone } from "./review_rules";
import { usePrepare } from "./use_prepare";

/** The pill of each status an app can end with. */
export const UNINSTALL_STATUS_PILLS: Readonly<Record<UninstallStatus, { text: string; tone: Tone }>> = {
  deleted: { text: "Deleted", tone: "ok" },
  stillInstalled: { text: "Still installed", tone: "warn" },
  notInstalled: { text: "Already gone", tone: "ok" },
  notEligible: { text: "Can't be deleted here", tone: "warn" },
  notAttempted: { text: "Not attempted", tone: "warn" },
  unknown: { text: "Unknown — reconnect to check", tone: "bad" },
};

export interface UninstallDialogProps {
  // Lists the apps only; nothing is checked or deleted.
  demo?: boolean;
  // The apps as the editor names them, shown until the backend's plan arrives.
  names: readonly string[];
  prepare?: (() => Promise<UninstallPreview>) | undefined;
  commit?: ((planToken: string, acknowledged: boolean) => Promise<UninstallResult>) | undefined;
  // With the result only after a commit; with nothing when the dialog was cancelled.
  onClose: (result?: UninstallResult) => void;
}

type UninstallState =
  | { k: "preparing" }
  | { k: "ready"; plan: UninstallPreview }
  | { k: "deleting"; plan: UninstallPreview }
  | { k: "done"; result: UninstallResult }
  | { k: "error"; error: BackendError };

const NAME_LIMIT = 60;

function resultName(app: UninstallAppResult): string {
  return typeof app.name === "string" ? app.name : app.bundleId;
}

function statusPill(status: string): { text: string; tone: Tone | "" } {
  return UNINSTALL_STATUS_PILLS[status as UninstallStatus] ?? { text: status, tone: "" };
}

export function UninstallDialog({ demo = false, names, prepare, commit, onClose }: UninstallDialogProps) {
  const headingId = useId();
  const warningId = useId();
  const cancel = useRef<HTMLButtonElement>(null);
  const [state, setState] = useState<UninstallState>({ k: "preparing" });
  const [acknowledged, setAcknowledged] = useState(false);

  // One prepare per dialog: there is no retry, and a failed commit needs a new dialog.
  usePrepare(demo ? undefined : prepare, 0, (settled) =>
    setState(settled.ok ? { k: "ready", plan: settled.value } : { k: "error", error: settled.error }),
  );

  const shown = state.k === "ready" || state.k === "deleting" ? state.plan.apps.map((app) => app.name) : names;
  const deleteLabel = `Delete ${counted(shown.length, "app")}`;

  const remove = async () => {
    if (state.k !== "ready" || !acknowledged || !commit) return;
    const { plan } = state;
    setState({ k: "deleting", plan });
    try {
      setState({ k: "done", result: await commit(plan.planToken, acknowledged) });
    } catch (rejection) {
      setState({ k: "error", error: toBackendError(rejection) });
    }
  };

  // Closing after a commit always hands its outcome over, so the editor reads the phone again.
  const close = () => (state.k === "done" ? onClose(state.result) : onClose());

  return (
    <Dialog
      role="alertdialog"
      labelledBy={headingId}
      describedBy={state.k === "done" ? undefined : warningId}
      onCancel={close}
      escapeCancels={state.k !== "deleting"}
      initialFocus={cancel}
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
      {state.k === "deleting" && (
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
      <div className="dialog-actions">
        {state.k === "done" ? (
          <button className="btn primary" type="button" onClick={close}>
            Close
          </button>
        ) : (
          <>
            <button ref={cancel} className="btn" type="button" disabled={state.k === "deleting"} onClick={close}>
              Cancel
            </button>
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
          </>
        )}
      </div>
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
