// The toolbar's Undo and Redo: a command's label with the keys that also run it.
import type { EditorAction } from "./editor_state";
import type { EditorCommand } from "./shortcuts";

export interface HistoryButtonProps {
  command: EditorCommand;
  enabled: boolean;
  dispatch: (action: EditorAction) => void;
}

export function HistoryButton({ command, enabled, dispatch }: HistoryButtonProps) {
  return (
    <button
      className="btn"
      type="button"
      data-tip={`${command.label} (${command.hint})`}
      disabled={!enabled}
      onClick={() => dispatch(command.action)}
    >
      {command.label}
      <span className="kbd">{command.hint}</span>
    </button>
  );
}
