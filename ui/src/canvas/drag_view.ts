// The running drag as the views that show it read it: which items are dragged and which
// target is under the pointer with its zone. Each view listens to its own target only, so a
// move of the pointer from one cell to the next draws again those two cells and nothing
// else, and a drag that starts or ends draws again only the dragged cells. Pages, the new-page
// zone, the Dock and the folder view register themselves as drop containers with
// `useDropContainer`; the cells in them are found under the pointer by DragArea's hit test.
import { createContext, useCallback, useContext, useSyncExternalStore, type PointerEvent } from "react";

import { targetKey, type DropTarget, type Hover, type Zone } from "./drop_rules";

type Listener = () => void;

export class DragBoard {
  private draggedIds: ReadonlySet<string> = new Set();
  private hover: Hover | null = null;
  private readonly listeners = new Map<string, Set<Listener>>();

  subscribe(key: string, listener: Listener): () => void {
    let set = this.listeners.get(key);
    if (!set) this.listeners.set(key, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (set.size === 0) this.listeners.delete(key);
    };
  }

  isDragged(id: string): boolean {
    return this.draggedIds.has(id);
  }

  zoneOf(key: string): Zone | null {
    return this.hover !== null && targetKey(this.hover.target) === key ? this.hover.zone : null;
  }

  isHovered(key: string): boolean {
    return this.hover !== null && targetKey(this.hover.target) === key;
  }

  /** The items of a drag that starts, or none when it ends. */
  setDragged(ids: readonly string[]) {
    const before = this.draggedIds;
    this.draggedIds = new Set(ids);
    const changed = [...before].filter((id) => !this.draggedIds.has(id));
    changed.push(...ids.filter((id) => !before.has(id)));
    this.notify(changed.map((id) => targetKey({ kind: "item", id })));
  }

  setHover(hover: Hover | null) {
    const before = this.hover;
    if (before === hover || (before && hover && before.zone === hover.zone && sameTarget(before.target, hover.target))) {
      return;
    }
    this.hover = hover;
    this.notify([before, hover].flatMap((one) => (one ? [targetKey(one.target)] : [])));
  }

  private notify(keys: readonly string[]) {
    for (const key of new Set(keys)) for (const listener of [...(this.listeners.get(key) ?? [])]) listener();
  }
}

const sameTarget = (a: DropTarget, b: DropTarget) => targetKey(a) === targetKey(b);

/** A drop container on screen: its name among the others, what a drop on it means (none for
 * the Dock, which takes drops only on its cells) and its element. */
export interface DropContainerEntry {
  readonly id: string;
  readonly target: DropTarget | null;
  readonly element: HTMLElement;
}

/** The drop containers on screen. They register here rather than with dnd-kit, and DragArea
 * hands them to dnd-kit from inside its context: so the editor's own tree lies outside that
 * context, and the change of dnd-kit's state at every move of the pointer does not walk it. */
export class DropRegistry {
  private entries: readonly DropContainerEntry[] = [];
  private elements: ReadonlyMap<Element, DropContainerEntry> | null = null;
  private readonly listeners = new Set<Listener>();

  readonly subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly current = (): readonly DropContainerEntry[] => this.entries;

  /** The containers by their elements. */
  byElement(): ReadonlyMap<Element, DropContainerEntry> {
    return (this.elements ??= new Map(this.entries.map((entry) => [entry.element, entry])));
  }

  /** Registers a container's element; the function returned takes it off again. */
  add(entry: DropContainerEntry): () => void {
    this.change([...this.entries.filter((one) => one.id !== entry.id), entry]);
    return () => this.change(this.entries.filter((one) => one !== entry));
  }

  private change(entries: readonly DropContainerEntry[]) {
    if (entries.length === this.entries.length && entries.every((one, at) => one === this.entries[at])) return;
    this.entries = entries;
    this.elements = null;
    for (const listener of [...this.listeners]) listener();
  }
}

/** What the cells and containers need of the drag: the board to listen to, the registry of
 * drop containers, and the press that may start a drag of an item from its cell. Its value
 * stays the same while the editor is open. */
export interface DragSource {
  readonly board: DragBoard;
  readonly containers: DropRegistry;
  /** The id of the text that tells assistive technology how cells are moved. */
  readonly describedBy: string | undefined;
  press(event: PointerEvent<HTMLElement>, id: string): void;
}

export const DragSourceContext = createContext<DragSource>({
  board: new DragBoard(),
  containers: new DropRegistry(),
  describedBy: undefined,
  press: () => {},
});

function useBoardValue<T>(key: string, read: (board: DragBoard) => T): T {
  const { board } = useContext(DragSourceContext);
  const subscribe = useCallback((listener: Listener) => board.subscribe(key, listener), [board, key]);
  return useSyncExternalStore(subscribe, () => read(board));
}

/** A cell's part in the running drag: whether it is dragged, and its zone when the pointer
 * is over it. */
export function useCellDrag(id: string): { dragging: boolean; zone: Zone | null } {
  const key = targetKey({ kind: "item", id });
  const dragging = useBoardValue(key, (board) => board.isDragged(id));
  const zone = useBoardValue(key, (board) => board.zoneOf(key));
  return { dragging, zone };
}

/** Whether the pointer of a drag is over this target (not over one of the cells in it). */
export function useOutlined(target: DropTarget | null): boolean {
  const key = target ? targetKey(target) : "";
  return useBoardValue(key, (board) => board.isHovered(key));
}

/** What a drop container carries for the hit test: its own target, or none for the Dock,
 * where only its cells take drops. */
export interface ContainerData {
  readonly target: DropTarget | null;
}

/** Registers a drop container: the ref for its element. `name` tells it apart from the others
 * when it is no target. */
export function useDropContainer(target: DropTarget | null, name?: string) {
  const { containers } = useContext(DragSourceContext);
  const id = target ? targetKey(target) : (name ?? "container");
  // The id says all of the target, so a container keeps the one it registered with.
  return useCallback(
    (element: HTMLElement | null) => (element ? containers.add({ id, target, element }) : undefined),
    // Only a new id is a new target.
    [containers, id],
  );
}
