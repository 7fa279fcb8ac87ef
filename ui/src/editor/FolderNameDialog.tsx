// Asks for a folder's name: for a new folder, and (with its own title and button) for a new
// name of a folder. It only reports the trimmed name; the editor makes the edit.
import { useId, useLayoutEffect, useRef, useState, type FormEvent } from "react";

import { FOLDER_NAME_MAX, normalizeFolderName } from "../model/draft";
import { Dialog } from "../ui/Dialog";

export interface FolderNameDialogProps {
  initialText: string;
  title?: string;
  confirmLabel?: string;
  onConfirm: (name: string) => void;
  onCancel: () => void;
}

export function FolderNameDialog({ initialText, title, confirmLabel, onConfirm, onCancel }: FolderNameDialogProps) {
  const [text, setText] = useState(initialText);
  const field = useRef<HTMLInputElement>(null);
  const titleId = useId();
  const name = normalizeFolderName(text);

  useLayoutEffect(() => field.current?.select(), []);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (name !== undefined) onConfirm(name);
  };

  return (
    <Dialog labelledBy={titleId} onCancel={onCancel} initialFocus={field} className="narrow">
      <form onSubmit={submit}>
        <h2 id={titleId}>{title ?? "New folder"}</h2>
        <label className="field">
          Folder name
          <input
            ref={field}
            className="input"
            value={text}
            maxLength={FOLDER_NAME_MAX}
            onChange={(event) => setText(event.target.value)}
          />
        </label>
        <div className="dialog-actions">
          <button className="btn" type="button" onClick={onCancel}>
            Cancel
          </button>
          <button className="btn primary" type="submit" disabled={name === undefined}>
            {confirmLabel ?? "Create folder"}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
