// The running drag as the views that show drop targets read it: the dragged items and the
// target under the pointer with its zone. Cells, pages and the folder view register their
// targets with `useDropTarget`.
import { useDroppable } from "@dnd-kit/core";
import { createContext, useContext } from "react";

import type { Hover } from "./drop_rules";

export interface DragView {
  /** The items the running drag moves; empty when no drag runs. */
  readonly dragged: ReadonlySet<string>;
  readonly hover: Hover | null;
}

export const IDLE_DRAG: DragView = { dragged: new Set(), hover: null };
export const DragViewContext = createContext<DragView>(IDLE_DRAG);

export function useDragView(): DragView {
  return useContext(DragViewContext);
}

/** Registers a drop target; `outlined` while the pointer is over it in a drag. */
export function useDropTarget(targetId: string) {
  const { setNodeRef } = useDroppable({ id: targetId });
  const { hover } = useDragView();
  return { setNodeRef, outlined: hover?.targetId === targetId };
}
