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

/** How to bring a row into view: the scroll position, and whether to glide there. */
export interface Reveal {
  readonly top: number;
  readonly smooth: boolean;
}

/** The scroll position that brings row `index` into view with the least movement, or null
 * when it is in view already. A row within a view's height of the view is glided to; one
 * further away is jumped to, since gliding through hundreds of rows shows nothing the eye can
 * follow and draws every one of them on the way. */
export function scrollToRow(view: Viewport, rowHeight: number, index: number): Reveal | null {
  const top = view.offset + index * rowHeight;
  const bottom = top + rowHeight;
  const to = top < view.scrollTop ? top : bottom > view.scrollTop + view.height ? Math.max(0, bottom - view.height) : null;
  return to === null ? null : { top: to, smooth: Math.abs(to - view.scrollTop) <= view.height };
}
