// A long list of rows of one height draws only the rows in view and a few around them; these
// are the sums that say which rows those are and how far to scroll to bring one into view.

/** Where the list stands in its scrolling box, in pixels. */
export interface Viewport {
  /** The box's scroll position. */
  readonly scrollTop: number;
  /** The box's visible height. */
  readonly height: number;
  /** The list's top within the box's content (what comes above it scrolls too). */
  readonly offset: number;
}

/** Rows drawn beyond each edge of the view, so that a short scroll shows no gap. */
export const OVERSCAN = 8;

/** The rows to draw, from `first` up to but not including `end`. */
export function visibleRows(view: Viewport, rowHeight: number, count: number): { first: number; end: number } {
  const top = view.scrollTop - view.offset;
  const first = Math.max(0, Math.floor(top / rowHeight) - OVERSCAN);
  const end = Math.min(count, Math.ceil((top + view.height) / rowHeight) + OVERSCAN);
  return { first: Math.min(first, end), end };
}

/** The scroll position that brings row `index` into view with the least movement, or null
 * when it is in view already. */
export function scrollToRow(view: Viewport, rowHeight: number, index: number): number | null {
  const top = view.offset + index * rowHeight;
  const bottom = top + rowHeight;
  if (top < view.scrollTop) return top;
  if (bottom > view.scrollTop + view.height) return Math.max(0, bottom - view.height);
  return null;
}
