// Drag and drop for the editor: one dnd-kit context for the canvas and the panes. A drag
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
  useDroppable,
  useSensor,
  useSensors,
  type Announcements,
  type Collision,
  type CollisionDetection,
  type DragEndEvent,
  type DragMoveEvent,
} from "@dnd-kit/core";
import {
  useCallback,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";

import { findItem, type GridLimits, type UiLayout } from "../model/draft";
import { chooseTarget, draggedIds, dropAction, dropZone, type DropAction, type DropTarget, type Hover } from "./drop_rules";
import {
  DragBoard,
  DragSourceContext,
  DropRegistry,
  type ContainerData,
  type DragSource,
  type DropContainerEntry,
} from "./drag_view";
import { ItemTile } from "./ItemCell";
import { ReleasePointerSensor } from "./release_pointer_sensor";

// What assistive technology hears: no promise of a Space-bar pickup, since there is none.
const INSTRUCTIONS = {
  draggable:
    "Press Enter or Space to select this item; Ctrl and Enter adds it to the selection. " +
    "Drag it with the mouse to move it, or use the Move controls of the details panel.",
};

// The hit test reads the page, not dnd-kit's rectangles: they are measured as a drag starts
// (dnd-kit needs them to name the container under the pointer and to scroll it) and again
// only when containers come or go during the drag; never between drags, where each edit or
// drop would measure them all again.
const MEASURING = { droppable: { strategy: MeasuringStrategy.WhileDragging } };

// The one draggable: the cell pressed becomes its node for the time of the press, so no cell
// subscribes to dnd-kit's state, which changes with every move.
const GRAB = "grab";

/** A target found under the pointer, with the pointer's place across it (0 at its left
 * edge, 1 at its right). */
interface Hit {
  readonly target: DropTarget;
  readonly across: number;
  /** The drop container it is or lies in, which dnd-kit takes as the one under the pointer
   * (and scrolls when the pointer nears its edge). */
  readonly container: string;
}

// The targets under a point, by one hit test: the drop containers there (pages, the new-page
// zone, the folder view and its pages; the Dock is one only for its cells) and the cell
// there, when it lies in one of them. Scrolled-out targets are never under the pointer.
//
// The topmost element under the point (the overlay that follows the pointer aside) and its
// ancestors are asked first, which is cheap; only when none of them is a container (some
// other element covers the canvas there) are all the elements under the point asked.
function hitAt(
  point: { x: number; y: number },
  containers: ReadonlyMap<Element, DropContainerEntry>,
  overlay: HTMLElement | null,
): Hit | null {
  const path: Element[] = [];
  for (let element = elementUnder(point, overlay); element; element = element.parentElement) path.push(element);
  const under = path.some((element) => containers.has(element)) ? path : document.elementsFromPoint(point.x, point.y);
  return chooseAmong(under, point, containers);
}

function elementUnder(point: { x: number; y: number }, overlay: HTMLElement | null): Element | null {
  if (!overlay) return document.elementFromPoint(point.x, point.y);
  const before = overlay.style.pointerEvents;
  overlay.style.pointerEvents = "none";
  try {
    return document.elementFromPoint(point.x, point.y);
  } finally {
    overlay.style.pointerEvents = before;
  }
}

// Of the elements under the point, topmost first, the targets the rules choose from.
function chooseAmong(
  elements: Iterable<Element>,
  point: { x: number; y: number },
  containers: ReadonlyMap<Element, DropContainerEntry>,
): Hit | null {
  const under: Hit[] = [];
  for (const element of elements) {
    const container = containers.get(element);
    if (container) {
      if (container.target) under.push({ target: container.target, across: 0, container: container.id });
    } else if (element instanceof HTMLElement && element.classList.contains("cell") && element.dataset.item) {
      let owner = element.parentElement;
      while (owner && !containers.has(owner)) owner = owner.parentElement;
      if (!owner) continue;
      const box = element.getBoundingClientRect();
      const across = box.width > 0 ? (point.x - box.left) / box.width : 0;
      under.push({ target: { kind: "item", id: element.dataset.item }, across, container: containers.get(owner)!.id });
    }
  }
  return chooseTarget(under);
}

// dnd-kit's element that carries the overlay along with the pointer.
const OVERLAY_LAYER = "drag-layer";
const overlayOf = (content: HTMLElement | null) => content?.closest<HTMLElement>(`.${OVERLAY_LAYER}`) ?? null;

function itemName(layout: UiLayout, id: string | null): string {
  return (id === null ? undefined : findItem(layout, id)?.item.name) ?? "item";
}

// What the one draggable gives the press of a cell: its pointer listener and its node ref.
interface GrabHandle {
  readonly listeners: ReturnType<typeof useDraggable>["listeners"];
  readonly setNodeRef: (element: HTMLElement | null) => void;
}

// Inside the dnd-kit context: the one draggable, handed to the cells through `handle`. It
// draws again with every change of dnd-kit's state and draws nothing.
function GrabSource({ handle }: { handle: { current: GrabHandle | null } }) {
  const { listeners, setNodeRef } = useDraggable({ id: GRAB });
  handle.current = { listeners, setNodeRef };
  return null;
}

// Inside the dnd-kit context: one droppable for each drop container of the registry, its
// node the container's element.
function RegisteredContainer({ entry }: { entry: DropContainerEntry }) {
  const data: ContainerData = { target: entry.target };
  const { setNodeRef } = useDroppable({ id: entry.id, data });
  useLayoutEffect(() => setNodeRef(entry.element), [setNodeRef, entry.element]);
  return null;
}

function RegisteredContainers({ registry }: { registry: DropRegistry }) {
  const entries = useSyncExternalStore(registry.subscribe, registry.current);
  return entries.map((entry) => <RegisteredContainer key={entry.id} entry={entry} />);
}

export interface DragAreaProps {
  layout: UiLayout;
  limits: GridLimits;
  selection: readonly string[];
  icons: Readonly<Record<string, string>>;
  /** A drag of an item outside the selection makes it the selection. */
  onGrab: (id: string) => void;
  /** Every drag that started ends here, a cancelled one with kind "none". */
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
  const [containers] = useState(() => new DropRegistry());
  // The id of dnd-kit's text that tells how cells are moved.
  const describedBy = useId();
  const grab = useRef<GrabHandle | null>(null);
  const overlay = useRef<HTMLDivElement>(null);
  const pressed = useRef<string | null>(null);
  const [running, setRunning] = useState<Running | null>(null);
  const latest = useRef({ layout, limits, dragged: [] as readonly string[] });
  latest.current.layout = layout;
  latest.current.limits = limits;
  // The last hit test's point, asked again when the page scrolls under a still pointer.
  const lastAsked = useRef<{ x: number; y: number } | null>(null);

  const collide = useCallback<CollisionDetection>(
    ({ pointerCoordinates }) => {
      if (!pointerCoordinates) return [];
      lastAsked.current = pointerCoordinates;
      const hit = hitAt(pointerCoordinates, containers.byElement(), overlayOf(overlay.current));
      return hit ? [{ id: hit.container, data: hit } satisfies Collision] : [];
    },
    [containers],
  );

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
      const scrolled = event.target;
      if (!lastAsked.current || frame !== 0) return;
      if (scrolled instanceof Element && !containers.current().some((one) => scrolled.contains(one.element))) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        const point = lastAsked.current;
        if (point) board.setHover(hoverOf(hitAt(point, containers.byElement(), overlayOf(overlay.current))));
      });
    };
    window.addEventListener("scroll", rehit, { capture: true, passive: true });
    return () => {
      window.removeEventListener("scroll", rehit, { capture: true });
      cancelAnimationFrame(frame);
    };
  }, [running, board, containers, hoverOf]);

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

  // A cancelled drag changes nothing, but it ended: the editor hears of it as a drop of
  // nothing.
  const onDragCancel = useCallback(() => {
    clear();
    onDrop({ kind: "none" });
  }, [clear, onDrop]);

  const onDragEnd = useCallback(
    (event: DragEndEvent) => {
      const final = hoverOf(hitOf(event.collisions));
      const { layout: now, limits: grid, dragged } = latest.current;
      clear();
      onDrop(dropAction(now, grid, dragged, final?.target ?? null, final?.zone ?? null));
    },
    [hoverOf, clear, onDrop],
  );

  const accessibility = useMemo(
    () => ({
      announcements: {
        onDragStart: () => `Picked up ${itemName(latest.current.layout, pressed.current)}.`,
        onDragOver: () => undefined,
        onDragEnd: () => "Dropped.",
        onDragCancel: () => "Drag cancelled. Nothing was moved.",
      } satisfies Announcements,
      screenReaderInstructions: INSTRUCTIONS,
    }),
    [],
  );

  const source = useMemo<DragSource>(
    () => ({
      board,
      containers,
      describedBy,
      press(event, id) {
        // Only the presses dnd-kit's pointer sensor takes, so that a second finger does not
        // swap the node of a running drag.
        if (!event.isPrimary || event.button !== 0 || !grab.current) return;
        pressed.current = id;
        grab.current.setNodeRef(event.currentTarget);
        grab.current.listeners?.onPointerDown?.(event);
      },
    }),
    [board, containers, describedBy],
  );

  const grabbed = running === null ? undefined : findItem(layout, running.grabbedId)?.item;

  // The editor's tree lies beside dnd-kit's context, not in it: what it needs of the drag
  // comes through the drag source, and the context holds only the draggable, the droppables
  // and the overlay.
  return (
    <>
      <DragSourceContext.Provider value={source}>{children}</DragSourceContext.Provider>
      <DndContext
        id={describedBy}
        sensors={sensors}
        collisionDetection={collide}
        measuring={MEASURING}
        accessibility={accessibility}
        onDragStart={onDragStart}
        onDragMove={onDragMove}
        onDragOver={onDragMove}
        onDragEnd={onDragEnd}
        onDragCancel={onDragCancel}
      >
        <GrabSource handle={grab} />
        <RegisteredContainers registry={containers} />
        <div className="drag-host">
          <DragOverlay dropAnimation={null} className={OVERLAY_LAYER}>
            {grabbed && running && (
              <div className="drag-overlay" ref={overlay}>
                <ItemTile item={grabbed} icons={icons} />
                {running.dragged.length > 1 && <span className="badge">{running.dragged.length}</span>}
              </div>
            )}
          </DragOverlay>
        </div>
      </DndContext>
    </>
  );
}
