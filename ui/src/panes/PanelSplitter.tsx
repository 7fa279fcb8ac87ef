// The handle between a pane and the canvas: drag it, double-click it to reset, or use the
// arrow keys (Shift for larger steps), Home or Enter.
import { useRef, useState, type KeyboardEvent, type PointerEvent } from "react";

import { PANEL_BOUNDS, splitterKey, type Side } from "./panel_widths";

export interface PanelSplitterProps {
  side: Side;
  width: number;
  label: string;
  onResize: (wanted: number) => void;
  onReset: () => void;
}

export function PanelSplitter({ side, width, label, onResize, onReset }: PanelSplitterProps) {
  const start = useRef<{ x: number; width: number } | null>(null);
  const [active, setActive] = useState(false);
  const sign = side === "left" ? 1 : -1;

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    start.current = { x: event.clientX, width };
    setActive(true);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!start.current) return;
    onResize(start.current.width + sign * (event.clientX - start.current.x));
  };
  const end = (event: PointerEvent<HTMLDivElement>) => {
    if (!start.current) return;
    start.current = null;
    setActive(false);
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const action = splitterKey(side, event);
    if (action === null) return;
    event.preventDefault();
    if (action === "reset") onReset();
    else onResize(width + action.delta);
  };

  const { min, max } = PANEL_BOUNDS[side];
  return (
    <div
      className={active ? "splitter active" : "splitter"}
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={width}
      aria-valuemin={min}
      aria-valuemax={max}
      tabIndex={0}
      data-tip="Drag to resize · double-click to reset"
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
      onDoubleClick={onReset}
      onKeyDown={onKeyDown}
    />
  );
}
