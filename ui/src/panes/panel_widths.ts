// The widths of the editor's two panes: their bounds, the clamp that keeps the canvas at
// least 360 pixels wide, and what local storage keeps between runs.
export type Side = "left" | "right";

export interface PanelWidths {
  readonly left: number;
  readonly right: number;
}

export const PANEL_WIDTHS_KEY = "qel.panelWidths";

export const PANEL_BOUNDS: Readonly<Record<Side, { readonly initial: number; readonly min: number; readonly max: number }>> = {
  left: { initial: 250, min: 180, max: 520 },
  right: { initial: 290, min: 220, max: 560 },
};

export const DEFAULT_WIDTHS: PanelWidths = { left: PANEL_BOUNDS.left.initial, right: PANEL_BOUNDS.right.initial };

const CANVAS_MIN = 360;
const SPLITTERS = 12;

/** The width used for `wanted` on one side beside the other side's width: at most the side's
 * largest and what the window leaves, at least its smallest (which wins in a narrow window). */
export function clampPanelWidth(side: Side, wanted: number, other: number, windowWidth: number = window.innerWidth): number {
  const { min, max } = PANEL_BOUNDS[side];
  const available = windowWidth - other - CANVAS_MIN - SPLITTERS;
  return Math.round(Math.max(min, Math.min(wanted, max, available)));
}

/** Both widths clamped to the window: the left against the right, then the right against it. */
export function fitPanelWidths(widths: PanelWidths, windowWidth: number): PanelWidths {
  const left = clampPanelWidth("left", widths.left, widths.right, windowWidth);
  return { left, right: clampPanelWidth("right", widths.right, left, windowWidth) };
}

/** The stored widths when both are numbers, else the defaults. */
export function parsePanelWidths(text: string | null): PanelWidths {
  if (text === null) return DEFAULT_WIDTHS;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== "object" || value === null) return DEFAULT_WIDTHS;
    const { left, right } = value as Record<string, unknown>;
    return typeof left === "number" && typeof right === "number" ? { left, right } : DEFAULT_WIDTHS;
  } catch {
    return DEFAULT_WIDTHS;
  }
}

export type SplitterKey = { readonly key: string; readonly shiftKey: boolean };

/** What a key on a splitter does: a change of width (the arrows, larger with Shift; the
 * right pane widens to the left) or a reset (Home, Enter); null for any other key. */
export function splitterKey(side: Side, press: SplitterKey): { delta: number } | "reset" | null {
  if (press.key === "Home" || press.key === "Enter") return "reset";
  const step = press.shiftKey ? 40 : 10;
  const widen = side === "left" ? "ArrowRight" : "ArrowLeft";
  const narrow = side === "left" ? "ArrowLeft" : "ArrowRight";
  if (press.key === widen) return { delta: step };
  if (press.key === narrow) return { delta: -step };
  return null;
}
