// The one modal of the page: every dialog is this frame on the shared overlay. It focuses
// what the caller names (else its first control), hands the focus to the primary button of
// each stage the dialog moves on to, keeps Tab inside, treats Escape as the caller's Cancel
// unless that is turned off, and gives the focus back to what had it before. While any dialog is open, `isDialogOpen()` is true and the editor's keyboard
// shortcuts stay off.
import { useEffect, useLayoutEffect, useRef, type KeyboardEvent, type ReactNode, type RefObject } from "react";

let openDialogs = 0;

export function isDialogOpen(): boolean {
  return openDialogs > 0;
}

const FOCUSABLE =
  'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), summary, [tabindex]:not([tabindex="-1"])';

function focusables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => !el.closest("[inert]"));
}

export interface DialogProps {
  // The id of the element that names the dialog, usually its heading.
  labelledBy: string;
  // The id of the element that describes it, for a dialog that asks for a decision.
  describedBy?: string | undefined;
  // "alertdialog" for a dialog that interrupts to ask for a decision.
  role?: "dialog" | "alertdialog";
  // Escape calls this, as the dialog's Cancel or Close button does.
  onCancel: () => void;
  // False while Escape must not close the dialog (for example while a commit runs).
  escapeCancels?: boolean;
  initialFocus?: RefObject<HTMLElement | null>;
  // The dialog's stage (preparing, ready, done…): when it changes, the focus moves to the
  // new stage's primary button, else its first enabled action.
  stage?: string | undefined;
  className?: string;
  children: ReactNode;
}

export function Dialog({
  labelledBy,
  describedBy,
  role = "dialog",
  onCancel,
  escapeCancels = true,
  initialFocus,
  stage,
  className,
  children,
}: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const shownStage = useRef(stage);

  useLayoutEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    openDialogs += 1;
    const root = box.current;
    const first = initialFocus?.current ?? (root ? focusables(root)[0] : undefined) ?? root;
    first?.focus();
    return () => {
      openDialogs -= 1;
      if (opener?.isConnected) opener.focus();
    };
    // The opener and the first focus belong to the opening only.
  }, []);

  useLayoutEffect(() => {
    if (stage === shownStage.current) return;
    shownStage.current = stage;
    const root = box.current;
    const action =
      root?.querySelector<HTMLElement>(".dialog-actions .btn.primary:not(:disabled)") ??
      root?.querySelector<HTMLElement>(".dialog-actions button:not(:disabled)");
    (action ?? root)?.focus();
  }, [stage]);

  // The control that had the focus may go away or turn disabled as the dialog moves on
  // (the apply button once a commit is done); the focus then returns to the dialog, so that
  // Escape and Tab still reach it.
  useEffect(() => {
    const active = document.activeElement;
    if (active === null || active === document.body) box.current?.focus();
  });

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.stopPropagation();
      if (escapeCancels) {
        event.preventDefault();
        onCancel();
      }
      return;
    }
    if (event.key !== "Tab" || !box.current) return;
    const inside = focusables(box.current);
    const first = inside[0];
    const last = inside[inside.length - 1];
    if (!first || !last) {
      event.preventDefault();
      return;
    }
    const active = document.activeElement;
    if (event.shiftKey && (active === first || !box.current.contains(active))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !box.current.contains(active))) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div className="overlay">
      <div
        ref={box}
        className={className ? `dialog ${className}` : "dialog"}
        role={role}
        aria-modal="true"
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </div>
  );
}
