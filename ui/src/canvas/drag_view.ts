// The running drag as the views that show it read it: which items are dragged and which
// target is under the pointer with its zone. Each view listens to its own target only, so a
// move of the pointer from one cell to the next draws again those two cells and nothing
// else, and a drag that starts or ends draws again only the dragged cells. Pages, the new-page
// zone, the Dock and the folder view register themselves as drop containers with
// `useDropContainer`; the cells in them are found under the pointer by DragArea's hit test.
import { useDroppable } from "@dnd-kit/core";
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

/** What the cells need of the drag: the board to listen to, and the press that may start a
 * drag of an item from its cell. Its value stays the same while the editor is open. */
export interface DragSource {
  readonly board: DragBoard;
  /** The id of the text that tells assistive technology how cells are moved. */
  readonly describedBy: string | undefined;
  press(event: PointerEvent<HTMLElement>, id: string): void;
}

export const DragSourceContext = createContext<DragSource>({
  board: new DragBoard(),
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

/** What a drop container carries: its own target, or none for the Dock, where only its cells
 * take drops. */
export interface ContainerData {
  readonly target: DropTarget | null;
}

/** Registers a drop container. `name` tells it apart from the others when it is no target. */
export function useDropContainer(target: DropTarget | null, name?: string) {
  const data: ContainerData = { target };
  return useDroppable({ id: target ? targetKey(target) : (name ?? "container"), data }).setNodeRef;
}
