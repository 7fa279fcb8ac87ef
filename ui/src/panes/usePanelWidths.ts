// The two pane widths of the editor, read from local storage once, clamped again whenever
// the window is resized, and written back whenever they change.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";

import { clampPanelWidth, fitPanelWidths, PANEL_BOUNDS, PANEL_WIDTHS_KEY, parsePanelWidths, type PanelWidths, type Side } from "./panel_widths";

function stored(): string | null {
  try {
    return window.localStorage.getItem(PANEL_WIDTHS_KEY);
  } catch {
    return null;
  }
}

function store(widths: PanelWidths): void {
  try {
    window.localStorage.setItem(PANEL_WIDTHS_KEY, JSON.stringify(widths));
  } catch {
    // A page without storage keeps its widths for this run only.
  }
}

const other = (side: Side): Side => (side === "left" ? "right" : "left");

export interface PanelWidthsHandle {
  widths: PanelWidths;
  set: (side: Side, wanted: number) => void;
  reset: (side: Side) => void;
  /** The page layout's values for the two pane columns. */
  style: CSSProperties;
}

export function usePanelWidths(): PanelWidthsHandle {
  const [widths, setWidths] = useState(() => fitPanelWidths(parsePanelWidths(stored()), window.innerWidth));

  // Widths only read or fitted at opening are not the user's choice and are not written.
  const opened = useRef(widths);
  useEffect(() => {
    if (widths !== opened.current) store(widths);
  }, [widths]);

  useEffect(() => {
    const onResize = () => setWidths((now) => fitPanelWidths(now, window.innerWidth));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);

  const set = useCallback((side: Side, wanted: number) => {
    setWidths((now) => {
      const width = clampPanelWidth(side, wanted, now[other(side)]);
      return width === now[side] ? now : { ...now, [side]: width };
    });
  }, []);
  const reset = useCallback((side: Side) => set(side, PANEL_BOUNDS[side].initial), [set]);

  const style = useMemo(
    () => ({ "--left-pane": `${widths.left}px`, "--right-pane": `${widths.right}px` }) as CSSProperties,
    [widths],
  );
  return { widths, set, reset, style };
}
