// The pointer sensor of the editor's drags. A press of the primary button becomes a drag
// once the pointer has moved more than `distance` pixels; the release drops, and Escape, a
// resized window or a hidden one cancel. While it runs, text selection, the browser's own
// drag and the context menu are kept off.
//
// It stands in for dnd-kit's pointer sensor for the click after a drop: that one stops every
// click in the page until a 50 ms timer after the release, and a busy page runs a waiting
// click before the timer, so a button pressed just after a drop (Undo, most often) did
// nothing. Here only the click the release itself makes is stopped.
import type { Activators, SensorInstance, SensorProps } from "@dnd-kit/core";
import type { PointerEvent as ReactPointerEvent } from "react";

export interface ReleasePointerOptions {
  distance: number;
}

interface Point {
  x: number;
  y: number;
}

const pointOf = (event: PointerEvent): Point => ({ x: event.clientX, y: event.clientY });
const preventDefault = (event: Event) => event.preventDefault();

// The release's click comes in the same task as the release; a new press or key, or the
// next task, means it did not come and stops nothing more.
function stopReleaseClick(view: Window): void {
  const stop = (event: Event) => {
    event.stopPropagation();
    event.preventDefault();
    end();
  };
  const end = () => {
    view.removeEventListener("click", stop, true);
    view.removeEventListener("pointerdown", end, true);
    view.removeEventListener("keydown", end, true);
    clearTimeout(timer);
  };
  view.addEventListener("click", stop, true);
  view.addEventListener("pointerdown", end, true);
  view.addEventListener("keydown", end, true);
  const timer = setTimeout(end, 0);
}

export class ReleasePointerSensor implements SensorInstance {
  static activators: Activators<ReleasePointerOptions> = [
    {
      eventName: "onPointerDown",
      handler: ({ nativeEvent }: ReactPointerEvent) => nativeEvent.isPrimary && nativeEvent.button === 0,
    },
  ];

  autoScrollEnabled = true;
  private started = false;
  private readonly origin: Point;
  private readonly document: Document;
  private readonly view: Window;
  private readonly detachers: (() => void)[] = [];

  constructor(private readonly props: SensorProps<ReleasePointerOptions>) {
    const event = props.event as PointerEvent;
    this.document = (event.target as Node | null)?.ownerDocument ?? document;
    this.view = this.document.defaultView ?? window;
    this.origin = pointOf(event);
    this.listen(this.document, "pointermove", this.move, { passive: false });
    this.listen(this.document, "pointerup", this.release);
    this.listen(this.document, "pointercancel", this.cancel);
    this.listen(this.document, "keydown", this.keydown);
    this.listen(this.view, "resize", this.cancel);
    this.listen(this.view, "visibilitychange", this.cancel);
    this.listen(this.view, "dragstart", preventDefault);
    this.listen(this.view, "contextmenu", preventDefault);
  }

  private listen<E extends Event>(target: EventTarget, name: string, handler: (event: E) => void, options?: AddEventListenerOptions) {
    const listener = handler as EventListener;
    target.addEventListener(name, listener, options);
    this.detachers.push(() => target.removeEventListener(name, listener, options));
  }

  private detach() {
    for (const detach of this.detachers.splice(0)) detach();
  }

  private readonly clearSelection = () => this.document.getSelection()?.removeAllRanges();

  private readonly move = (event: PointerEvent) => {
    const point = pointOf(event);
    if (!this.started) {
      const offset = { x: point.x - this.origin.x, y: point.y - this.origin.y };
      if (Math.hypot(offset.x, offset.y) <= this.props.options.distance) return;
      this.started = true;
      this.clearSelection();
      this.listen(this.document, "selectionchange", this.clearSelection);
      this.props.onStart(this.origin);
      return;
    }
    if (event.cancelable) event.preventDefault();
    this.props.onMove(point);
  };

  private readonly release = () => {
    this.detach();
    if (this.started) stopReleaseClick(this.view);
    else this.props.onAbort(this.props.active);
    this.props.onEnd();
  };

  private readonly cancel = () => {
    this.detach();
    if (!this.started) this.props.onAbort(this.props.active);
    this.props.onCancel();
  };

  private readonly keydown = (event: KeyboardEvent) => {
    if (event.code === "Escape") this.cancel();
  };
}
