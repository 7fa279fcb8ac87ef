// The buttons of the change dialogs: Close once the outcome is in; until then Cancel, held
// while the commit runs, beside the dialog's own action (none in the demo).
import type { ReactNode, RefObject } from "react";

export interface ChangeActionsProps {
  done: boolean;
  committing: boolean;
  close: () => void;
  cancelRef?: RefObject<HTMLButtonElement | null>;
  children?: ReactNode;
}

export function ChangeActions({ done, committing, close, cancelRef, children }: ChangeActionsProps) {
  return (
    <div className="dialog-actions">
      {done ? (
        <button className="btn primary" type="button" onClick={close}>
          Close
        </button>
      ) : (
        <>
          <button ref={cancelRef} className="btn" type="button" disabled={committing} onClick={close}>
            Cancel
          </button>
          {children}
        </>
      )}
    </div>
  );
}
