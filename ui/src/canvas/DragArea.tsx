// Drag and drop for the editor: one dnd-kit context around the canvas and the panes. A drag
// starts with the pointer only (a press that moves 5 pixels), so a click still selects and
// the keyboard selects with Enter and Space; keyboard moves go through the inspector. The
// target under the pointer and the zone of its cell are worked out by ./drop_rules on every
// move, and the drop hands the editor what the rules say it means. Escape, a hidden window
// or a resized one cancel the drag (dnd-kit's pointer sensor) and nothing changes.
import {
  DndContext,
  DragOverlay,
  PointerSensor,
  useSensor,
  useSensors,
  type Announcements,
  type CollisionDetection,
  type DragEndEvent,
  type DragMoveEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { findItem, type GridLimits, type UiLayout } from "../model/draft";
import {
  DRAG_SOURCE,
  chooseTarget,
  draggedIds,
  dropAction,
  dropZone,
  type DropAction,
  type Hover,
} from "./drop_rules";
import { DragViewContext, IDLE_DRAG, type DragView } from "./drag_view";
import { ItemTile } from "./ItemCell";

// What assistive technology hears: no promise of a Space-bar pickup, since there is none.
const INSTRUCTIONS = {
  draggable:
    "Press Enter or Space to select this item; Ctrl and Enter adds it to the selection. " +
    "Drag it with the mouse to move it, or use the Move controls of the details panel.",
};

// dnd-kit's rectangles read the scroll offsets of their scrolling ancestors at every read, and
// pointerWithin reads all four sides of every target: on the largest layouts, some 500
// targets, that is thousands of forced reads a move. One hit test first keeps only the
// targets under the pointer, which also leaves out those scrolled out of view.
const targetsUnderPointer: CollisionDetection = (args) => {
  const point = args.pointerCoordinates;
  if (!point) return [];
  const under = new Set(document.elementsFromPoint(point.x, point.y));
  const droppableContainers = args.droppableContainers.filter(
    (container) => container.node.current !== null && under.has(container.node.current),
  );
  return chooseTarget({ ...args, droppableContainers });
};

function itemName(layout: UiLayout, dragId: string): string {
  const id = dragId.startsWith(DRAG_SOURCE) ? dragId.slice(DRAG_SOURCE.length) : dragId;
  return findItem(layout, id)?.item.name ?? "item";
}

export interface DragAreaProps {
  layout: UiLayout;
  limits: GridLimits;
  selection: readonly string[];
  icons: Readonly<Record<string, string>>;
  /** A drag of an item outside the selection makes it the selection. */
  onGrab: (id: string) => void;
  onDrop: (action: DropAction) => void;
  /** Set while a drag runs (the editor's keys are off meanwhile). */
  draggingRef: { current: boolean };
  children: ReactNode;
}

export function DragArea({ layout, limits, selection, icons, onGrab, onDrop, draggingRef, children }: DragAreaProps) {
  const sensors = useSensors(useSensor(PointerSensor, { activationConstraint: { distance: 5 } }));
  const [grabbedId, setGrabbedId] = useState<string | null>(null);
  const [dragged, setDragged] = useState<readonly string[]>([]);
  const [hover, setHover] = useState<Hover | null>(null);
  const pointer = useRef({ x: 0, y: 0 });
  const latest = useRef({ layout, limits, dragged });
  latest.current = { layout, limits, dragged };

  // The pointer as the window sees it; dnd-kit's rectangles follow scrolling, so both stay
  // in the same coordinates while the canvas scrolls under a drag.
  useEffect(() => {
    if (grabbedId === null) return;
    const track = (event: PointerEvent) => {
      pointer.current = { x: event.clientX, y: event.clientY };
    };
    window.addEventListener("pointermove", track, { capture: true });
    return () => window.removeEventListener("pointermove", track, { capture: true });
  }, [grabbedId]);

  const hoverOf = useCallback((over: DragMoveEvent["over"]): Hover | null => {
    if (!over) return null;
    const { layout: now, limits: grid, dragged: ids } = latest.current;
    const targetId = String(over.id);
    const across = over.rect.width > 0 ? (pointer.current.x - over.rect.left) / over.rect.width : 0;
    return { targetId, zone: dropZone(now, grid, ids, targetId, across) };
  }, []);

  const onDragStart = useCallback(
    (event: DragStartEvent) => {
      const id = String(event.active.id).slice(DRAG_SOURCE.length);
      const start = event.activatorEvent;
      if (start instanceof PointerEvent) pointer.current = { x: start.clientX, y: start.clientY };
      draggingRef.current = true;
      const ids = draggedIds(selection, id);
      if (!selection.includes(id)) onGrab(id);
      latest.current.dragged = ids;
      setGrabbedId(id);
      setDragged(ids);
      setHover(null);
    },
    [selection, onGrab, draggingRef],
  );

  const onDragMove = useCallback(
    (event: DragMoveEvent) => {
      const next = hoverOf(event.over);
      setHover((now) => (now?.targetId === next?.targetId && now?.zone === next?.zone ? now : next));
    },
    [hoverOf],
  );

  const clear = useCallback(() => {
    draggingRef.current = false;
    setGrabbedId(null);
    setDragged([]);
    setHover(null);
  }, [draggingRef]);

  const onDragEnd = useCallback(
    (event: DragEndEvent) => {
      const final = hoverOf(event.over);
      const { layout: now, limits: grid, dragged: ids } = latest.current;
      clear();
      onDrop(dropAction(now, grid, ids, final?.targetId ?? null, final?.zone ?? null));
    },
    [hoverOf, clear, onDrop],
  );

  const announcements = useMemo<Announcements>(
    () => ({
      onDragStart: ({ active }) => `Picked up ${itemName(layout, String(active.id))}.`,
      onDragOver: () => undefined,
      onDragEnd: () => "Dropped.",
      onDragCancel: () => "Drag cancelled. Nothing was moved.",
    }),
    [layout],
  );

  const view = useMemo<DragView>(
    () => (grabbedId === null ? IDLE_DRAG : { dragged: new Set(dragged), hover }),
    [grabbedId, dragged, hover],
  );
  const grabbed = grabbedId === null ? undefined : findItem(layout, grabbedId)?.item;

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={targetsUnderPointer}
      accessibility={{ announcements, screenReaderInstructions: INSTRUCTIONS }}
      onDragStart={onDragStart}
      onDragMove={onDragMove}
      onDragOver={onDragMove}
      onDragEnd={onDragEnd}
      onDragCancel={clear}
    >
      <DragViewContext.Provider value={view}>{children}</DragViewContext.Provider>
      <DragOverlay dropAnimation={null}>
        {grabbed && (
          <div className="drag-overlay">
            <ItemTile item={grabbed} icons={icons} />
            {dragged.length > 1 && <span className="badge">{dragged.length}</span>}
          </div>
        )}
      </DragOverlay>
    </DndContext>
  );
}
