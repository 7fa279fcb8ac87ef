// Drag and drop for the editor: one dnd-kit context around the canvas and the panes. A drag
// starts with the pointer only (a press that moves 5 pixels, ./release_pointer_sensor), so a
// click still selects and the keyboard selects with Enter and Space; keyboard moves go
// through the inspector. The target under the pointer and the zone of its cell are worked
// out by ./drop_rules on every move, and the drop hands the editor what the rules say it
// means. Escape, a hidden window or a resized one cancel the drag and nothing changes.
import {
  DndContext,
  DragOverlay,
  MeasuringStrategy,
  useDraggable,
  useSensor,
  useSensors,
  type Announcements,
  type Collision,
  type CollisionDetection,
  type DragEndEvent,
  type DragMoveEvent,
  type DroppableContainer,
  type UniqueIdentifier,
} from "@dnd-kit/core";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";

import { findItem, type GridLimits, type UiLayout } from "../model/draft";
import { chooseTarget, draggedIds, dropAction, dropZone, type DropAction, type DropTarget, type Hover } from "./drop_rules";
import { DragBoard, DragSourceContext, type ContainerData, type DragSource } from "./drag_view";
import { ItemTile } from "./ItemCell";
import { ReleasePointerSensor } from "./release_pointer_sensor";

// What assistive technology hears: no promise of a Space-bar pickup, since there is none.
const INSTRUCTIONS = {
  draggable:
    "Press Enter or Space to select this item; Ctrl and Enter adds it to the selection. " +
    "Drag it with the mouse to move it, or use the Move controls of the details panel.",
};

// The hit test reads the page, not dnd-kit's rectangles: they are measured once as a drag
// starts (dnd-kit needs them to name the container under the pointer and to scroll it), not
// again as the drag goes on.
const MEASURING = { droppable: { strategy: MeasuringStrategy.BeforeDragging } };

// The one drag source: the cell pressed becomes its node for the time of the press, so no
// cell subscribes to dnd-kit's state, which changes with every move.
const GRAB = "grab";

/** A target found under the pointer, with the pointer's place across it (0 at its left
 * edge, 1 at its right). */
interface Hit {
  readonly target: DropTarget;
  readonly across: number;
  /** The drop container it is or lies in, which dnd-kit takes as the one under the pointer
   * (and scrolls when the pointer nears its edge). */
  readonly container: UniqueIdentifier;
}

// The targets under a point, by one hit test: the drop containers there (pages, the new-page
// zone, the folder view and its pages; the Dock is one only for its cells) and the cell
// there, when it lies in one of them. Scrolled-out targets are never under the pointer.
function hitAt(point: { x: number; y: number }, containers: readonly DroppableContainer[]): Hit | null {
  const byNode = new Map<Element, DroppableContainer>();
  for (const container of containers) if (container.node.current) byNode.set(container.node.current, container);
  const under: Hit[] = [];
  for (const element of document.elementsFromPoint(point.x, point.y)) {
    const container = byNode.get(element);
    if (container) {
      const { target } = container.data.current as ContainerData;
      if (target) under.push({ target, across: 0, container: container.id });
    } else if (element instanceof HTMLElement && element.classList.contains("cell") && element.dataset.item) {
      let owner = element.parentElement;
      while (owner && !byNode.has(owner)) owner = owner.parentElement;
      if (!owner) continue;
      const box = element.getBoundingClientRect();
      const across = box.width > 0 ? (point.x - box.left) / box.width : 0;
      under.push({ target: { kind: "item", id: element.dataset.item }, across, container: byNode.get(owner)!.id });
    }
  }
  return chooseTarget(under);
}

function itemName(layout: UiLayout, id: string | null): string {
  return (id === null ? undefined : findItem(layout, id)?.item.name) ?? "item";
}

// Inside the dnd-kit context: the one draggable, and the cells' way to it. This redraws with
// every change of dnd-kit's state; what it provides does not change, and its children are
// the editor's, so nothing under it draws again with it.
function GrabSource({ board, pressed, children }: { board: DragBoard; pressed: { current: string | null }; children: ReactNode }) {
  const { listeners, setNodeRef, attributes } = useDraggable({ id: GRAB });
  const handle = useRef({ listeners, setNodeRef });
  handle.current = { listeners, setNodeRef };
  const describedBy = attributes["aria-describedby"];
  const source = useMemo<DragSource>(
    () => ({
      board,
      describedBy,
      press(event, id) {
        // Only the presses dnd-kit's pointer sensor takes, so that a second finger does not
        // swap the node of a running drag.
        if (!event.isPrimary || event.button !== 0) return;
        pressed.current = id;
        handle.current.setNodeRef(event.currentTarget);
        handle.current.listeners?.onPointerDown?.(event);
      },
    }),
    [board, describedBy, pressed],
  );
  return <DragSourceContext.Provider value={source}>{children}</DragSourceContext.Provider>;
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

interface Running {
  readonly grabbedId: string;
  readonly dragged: readonly string[];
}

export function DragArea({ layout, limits, selection, icons, onGrab, onDrop, draggingRef, children }: DragAreaProps) {
  const sensors = useSensors(useSensor(ReleasePointerSensor, { distance: 5 }));
  const [board] = useState(() => new DragBoard());
  const pressed = useRef<string | null>(null);
  const [running, setRunning] = useState<Running | null>(null);
  const latest = useRef({ layout, limits, dragged: [] as readonly string[] });
  latest.current.layout = layout;
  latest.current.limits = limits;
  // The last hit test's question, asked again when the page scrolls under a still pointer.
  const lastAsked = useRef<{ point: { x: number; y: number }; containers: DroppableContainer[] } | null>(null);

  const collide = useCallback<CollisionDetection>(({ pointerCoordinates, droppableContainers }) => {
    if (!pointerCoordinates) return [];
    lastAsked.current = { point: pointerCoordinates, containers: droppableContainers };
    const hit = hitAt(pointerCoordinates, droppableContainers);
    return hit ? [{ id: hit.container, data: hit } satisfies Collision] : [];
  }, []);

  const hoverOf = useCallback((hit: Hit | null | undefined): Hover | null => {
    if (!hit) return null;
    const { layout: now, limits: grid, dragged } = latest.current;
    return { target: hit.target, zone: dropZone(now, grid, dragged, hit.target, hit.across) };
  }, []);
  const hitOf = (collisions: Collision[] | null) => collisions?.[0]?.data as Hit | undefined;

  // A scroll under a still pointer moves other cells under it: the hit test is asked again,
  // once a frame, when what scrolled holds drop containers (not for the Apps list).
  useEffect(() => {
    if (running === null) return;
    let frame = 0;
    const rehit = (event: Event) => {
      const asked = lastAsked.current;
      const scrolled = event.target;
      if (!asked || frame !== 0) return;
      if (scrolled instanceof Element && !asked.containers.some((one) => scrolled.contains(one.node.current))) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const now = lastAsked.current;
        if (now) board.setHover(hoverOf(hitAt(now.point, now.containers)));
      });
    };
    window.addEventListener("scroll", rehit, { capture: true, passive: true });
    return () => {
      window.removeEventListener("scroll", rehit, { capture: true });
      cancelAnimationFrame(frame);
    };
  }, [running, board, hoverOf]);

  const onDragStart = useCallback(() => {
    const id = pressed.current;
    if (id === null) return;
    draggingRef.current = true;
    const ids = draggedIds(selection, id);
    if (!selection.includes(id)) onGrab(id);
    latest.current.dragged = ids;
    board.setHover(null);
    board.setDragged(ids);
    setRunning({ grabbedId: id, dragged: ids });
  }, [selection, onGrab, draggingRef, board]);

  const onDragMove = useCallback(
    (event: DragMoveEvent) => board.setHover(hoverOf(hitOf(event.collisions))),
    [board, hoverOf],
  );

  const clear = useCallback(() => {
    draggingRef.current = false;
    latest.current.dragged = [];
    lastAsked.current = null;
    board.setHover(null);
    board.setDragged([]);
    setRunning(null);
  }, [draggingRef, board]);

  const onDragEnd = useCallback(
    (event: DragEndEvent) => {
      const final = hoverOf(hitOf(event.collisions));
      const { layout: now, limits: grid, dragged } = latest.current;
      clear();
      onDrop(dropAction(now, grid, dragged, final?.target ?? null, final?.zone ?? null));
    },
    [hoverOf, clear, onDrop],
  );

  const announcements = useMemo<Announcements>(
    () => ({
      onDragStart: () => `Picked up ${itemName(latest.current.layout, pressed.current)}.`,
      onDragOver: () => undefined,
      onDragEnd: () => "Dropped.",
      onDragCancel: () => "Drag cancelled. Nothing was moved.",
    }),
    [],
  );

  const grabbed = running === null ? undefined : findItem(layout, running.grabbedId)?.item;

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={collide}
      measuring={MEASURING}
      accessibility={{ announcements, screenReaderInstructions: INSTRUCTIONS }}
      onDragStart={onDragStart}
      onDragMove={onDragMove}
      onDragOver={onDragMove}
      onDragEnd={onDragEnd}
      onDragCancel={clear}
    >
      <GrabSource board={board} pressed={pressed}>
        {children}
      </GrabSource>
      <DragOverlay dropAnimation={null}>
        {grabbed && running && (
          <div className="drag-overlay">
            <ItemTile item={grabbed} icons={icons} />
            {running.dragged.length > 1 && <span className="badge">{running.dragged.length}</span>}
          </div>
        )}
      </DragOverlay>
    </DndContext>
  );
}
