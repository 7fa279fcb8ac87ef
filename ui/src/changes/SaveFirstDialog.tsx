// Apps are deleted from what is on the phone now, so layout changes still in the draft have
// to be applied or thrown away first. This dialog asks which.
import { useId, useRef } from "react";

import { Dialog } from "../ui/Dialog";
import { counted } from "../ui/counted";

export interface SaveFirstDialogProps {
  changeCount: number;
  appCount: number;
  onApplyFirst: () => void;
  onDiscard: () => void;
  onCancel: () => void;
}

export function SaveFirstDialog({ changeCount, appCount, onApplyFirst, onDiscard, onCancel }: SaveFirstDialogProps) {
  const headingId = useId();
  const bodyId = useId();
  const first = useRef<HTMLButtonElement>(null);
  const changes = counted(changeCount, "layout change");
  const apps = counted(appCount, "app");
  return (
    <Dialog
      role="alertdialog"
      labelledBy={headingId}
      describedBy={bodyId}
      onCancel={onCancel}
      initialFocus={first}
      className="narrow"
    >
      <h2 id={headingId}>First, save your layout changes?</h2>
      <p id={bodyId}>
        You have {changes} that {changeCount === 1 ? "isn't" : "aren't"} on your iPhone yet. Apps are deleted from what's on the phone now, so your
        changes need to be applied or discarded first.
      </p>
      <div className="choices">
        <button ref={first} className="choice" type="button" onClick={onApplyFirst}>
          <strong>Apply changes, then delete</strong>
          <span>
            Review and apply your {changes}. When that's done, you'll confirm deleting {apps}.
          </span>
        </button>
        <button className="choice" type="button" onClick={onDiscard}>
          <strong>Discard changes and delete</strong>
          <span>
            Throw away your {changes} and go straight to deleting {apps}.
          </span>
        </button>
      </div>
      <div className="dialog-actions">
        <button className="btn" type="button" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}
