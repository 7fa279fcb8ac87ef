// The page's tooltips: the `data-tip` text of the element under the pointer, or of the one
// focused from the keyboard, shown beside it after a short rest. They are drawn by the page
// rather than the web view, so that a tooltip goes the moment its element does (the web
// view's own stay on screen until the pointer moves, over whatever replaced the button).
import { useEffect, useState } from "react";
import { createPortal } from "react-dom";

/** How long the pointer rests on an element before its tooltip shows, in milliseconds. */
export const TIP_DELAY = 500;

interface Tip {
  text: string;
  left: number;
  top: number;
  /** Drawn above its element, when there is no room below. */
  above: boolean;
}

// Room kept for a tooltip beside the window's edges.
const TIP_WIDTH = 320;
const TIP_HEIGHT = 48;

const tipped = (target: EventTarget | null): HTMLElement | null =>
  target instanceof Element ? target.closest<HTMLElement>("[data-tip]") : null;

export function TooltipLayer() {
  const [tip, setTip] = useState<Tip | null>(null);

  useEffect(() => {
    let anchor: HTMLElement | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const hide = () => {
      anchor = null;
      clearTimeout(timer);
      setTip(null);
    };
    const aim = (element: HTMLElement | null) => {
      if (element === anchor) return;
      hide();
      if (element === null) return;
      anchor = element;
      timer = setTimeout(() => {
        const box = element.getBoundingClientRect();
        const above = box.bottom + TIP_HEIGHT > window.innerHeight;
        setTip({
          text: element.dataset.tip ?? "",
          left: Math.max(0, Math.min(box.left, window.innerWidth - TIP_WIDTH)),
          top: above ? box.top - 6 : box.bottom + 6,
          above,
        });
      }, TIP_DELAY);
    };
    const onPointerOver = (event: PointerEvent) => aim(tipped(event.target));
    const onFocusIn = (event: FocusEvent) => {
      const element = tipped(event.target);
      if (element?.matches(":focus-visible")) aim(element);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") hide();
    };
    // The element may go without any event reaching the page: a click that removes its own
    // button, a re-render, a closed pane.
    const gone = new MutationObserver(() => {
      if (anchor !== null && !anchor.isConnected) hide();
    });
    gone.observe(document.body, { childList: true, subtree: true });
    document.addEventListener("pointerover", onPointerOver);
    document.addEventListener("pointerdown", hide, true);
    document.addEventListener("focusin", onFocusIn);
    document.addEventListener("focusout", hide);
    document.addEventListener("keydown", onKeyDown, true);
    return () => {
      gone.disconnect();
      document.removeEventListener("pointerover", onPointerOver);
      document.removeEventListener("pointerdown", hide, true);
      document.removeEventListener("focusin", onFocusIn);
      document.removeEventListener("focusout", hide);
      document.removeEventListener("keydown", onKeyDown, true);
      clearTimeout(timer);
    };
  }, []);

  if (tip === null) return null;
  return createPortal(
    <div className={tip.above ? "tooltip above" : "tooltip"} role="tooltip" style={{ left: tip.left, top: tip.top }}>
      {tip.text}
    </div>,
    document.body,
  );
}
