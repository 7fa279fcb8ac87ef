// Long lists in the change dialogs show a fixed number of rows, then one muted row for the
// rest.
import type { ReactNode } from "react";

export interface CutListProps<T> {
  label: string;
  items: readonly T[];
  limit: number;
  row: (item: T, index: number) => ReactNode;
}

export function CutList<T>({ label, items, limit, row }: CutListProps<T>) {
  const more = items.length - limit;
  return (
    <ul className="cut-list" aria-label={label}>
      {items.slice(0, limit).map((item, index) => (
        <li key={index}>{row(item, index)}</li>
      ))}
      {more > 0 && <li className="muted">…and {more} more</li>}
    </ul>
  );
}

const NAME_LIMIT = 30;

/** Names of items a restore treats in one way; nothing when there are none. */
export function NameList({ label, names }: { label: string; names?: readonly string[] | undefined }) {
  if (!names || names.length === 0) return null;
  return <CutList label={label} items={names} limit={NAME_LIMIT} row={(name) => name} />;
}
