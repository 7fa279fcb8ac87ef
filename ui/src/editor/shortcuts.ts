// The editor's keyboard commands, each with the keys that run it beside the action it
// dispatches: the key handler and the toolbar's hints both read this one table.
import type { EditorAction } from "./editor_state";

export interface KeyPress {
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly shiftKey: boolean;
  readonly target: EventTarget | null;
}

export interface ShortcutContext {
  readonly hasDraft: boolean;
  readonly hasSelection: boolean;
  /** A modal dialog of any kind is open. */
  readonly dialogOpen: boolean;
  readonly dragging: boolean;
}

export interface EditorCommand {
  readonly name: "undo" | "redo" | "remove" | "clearSelection";
  /** The toolbar button's label, for a command that has a button. */
  readonly label?: string;
  /** The keys named beside the button and in its tooltip. */
  readonly hint?: string;
  readonly action: EditorAction;
  /** Whether the web view's own handling of the key is suppressed. */
  readonly claimsKey: boolean;
  readonly keyTest: (press: KeyPress, context: ShortcutContext) => boolean;
}

const command = (press: KeyPress) => press.ctrlKey || press.metaKey;
const letter = (press: KeyPress) => press.key.toLowerCase();

export const UNDO: EditorCommand = {
  name: "undo",
  label: "Undo",
  hint: "Ctrl+Z",
  action: { type: "undo" },
  claimsKey: true,
  keyTest: (press) => command(press) && !press.shiftKey && letter(press) === "z",
};

export const REDO: EditorCommand = {
  name: "redo",
  label: "Redo",
  hint: "Ctrl+Y",
  action: { type: "redo" },
  claimsKey: true,
  keyTest: (press) => command(press) && (letter(press) === "y" || (press.shiftKey && letter(press) === "z")),
};

const REMOVE: EditorCommand = {
  name: "remove",
  action: { type: "removeSelection" },
  claimsKey: true,
  keyTest: (press, context) =>
    !command(press) && context.hasSelection && (press.key === "Delete" || press.key === "Backspace"),
};

const CLEAR_SELECTION: EditorCommand = {
  name: "clearSelection",
  action: { type: "clearSelection" },
  claimsKey: false,
  keyTest: (press) => !command(press) && press.key === "Escape",
};

export const EDITOR_COMMANDS: readonly EditorCommand[] = [UNDO, REDO, REMOVE, CLEAR_SELECTION];

const FORM_CONTROLS = new Set(["INPUT", "TEXTAREA", "SELECT"]);

function isFormControl(target: EventTarget | null): boolean {
  if (target === null || typeof target !== "object" || !("tagName" in target)) return false;
  return FORM_CONTROLS.has(String(target.tagName).toUpperCase());
}

/** The editor's command for a key, or null when the key is not the editor's: keys typed
 * into a form control, and every key while there is no draft, a dialog is open or a drag
 * runs. */
export function commandFor(press: KeyPress, context: ShortcutContext): EditorCommand | null {
  if (!context.hasDraft || context.dialogOpen || context.dragging || isFormControl(press.target)) return null;
  return EDITOR_COMMANDS.find((entry) => entry.keyTest(press, context)) ?? null;
}
