// The editor's rules that need no screen: how a click changes the selection, and what the
// footer says.
import { findItem, type UiLayout } from "../model/draft";

export interface SelectionState {
  readonly selection: readonly string[];
  readonly inspectedId: string | null;
}

/** A click on an item: it alone, or toggled with Ctrl or Command; it becomes the inspected
 * item unless it lies inside the inspected folder, or it was taken out of a selection that
 * now holds one item, which the inspector then names. */
export function selectItem(
  layout: UiLayout,
  state: SelectionState,
  id: string,
  additive: boolean,
): SelectionState {
  const selection = !additive
    ? [id]
    : state.selection.includes(id)
      ? state.selection.filter((selected) => selected !== id)
      : [...state.selection, id];
  const inspected = state.inspectedId === null ? undefined : findItem(layout, state.inspectedId);
  const keepFolder =
    inspected?.item.kind === "folder" && findItem(layout, id)?.location.folderId === inspected.item.id;
  if (keepFolder) return { selection, inspectedId: state.inspectedId };
  const takenOut = selection.length < state.selection.length;
  return { selection, inspectedId: takenOut && selection.length === 1 ? selection[0]! : id };
}

const plural = (count: number, word: string) => `${count} ${word}${count === 1 ? "" : "s"}`;

export type FooterForm =
  | { readonly form: "changes"; readonly text: string }
  | { readonly form: "checked"; readonly text: string; readonly deleteLabel: string }
  | { readonly form: "none"; readonly text: string };

export function footerForm(changes: number, checked: number): FooterForm {
  if (changes > 0) return { form: "changes", text: `${plural(changes, "draft change")} · Not applied to iPhone` };
  if (checked > 0) {
    return {
      form: "checked",
      text: `${plural(checked, "app")} checked for deletion · No layout changes`,
      deleteLabel: `Delete ${plural(checked, "app")}…`,
    };
  }
  return { form: "none", text: "No draft changes" };
}
