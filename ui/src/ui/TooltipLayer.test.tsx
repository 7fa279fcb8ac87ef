import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { TIP_DELAY, TooltipLayer } from "./TooltipLayer";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

// A button that goes when pressed, as the Remove button goes with the selection it removes.
function Page() {
  const [shown, setShown] = useState(true);
  return (
    <>
      {shown && (
        <button type="button" data-tip="Delete key" onClick={() => setShown(false)}>
          Remove
        </button>
      )}
      <p>Text under the tooltip</p>
      <TooltipLayer />
    </>
  );
}

function rest() {
  act(() => {
    vi.advanceTimersByTime(TIP_DELAY);
  });
}

describe("TooltipLayer", () => {
  it("shows an element's tip after the pointer rests on it, and not before", () => {
    render(<Page />);
    fireEvent.pointerOver(screen.getByRole("button", { name: "Remove" }));
    act(() => {
      vi.advanceTimersByTime(TIP_DELAY - 1);
    });
    expect(screen.queryByRole("tooltip")).toBeNull();
    rest();
    expect(screen.getByRole("tooltip").textContent).toBe("Delete key");
  });

  it.each([
    ["the pointer moves to an element without a tip", () => fireEvent.pointerOver(screen.getByText("Text under the tooltip"))],
    ["Escape is pressed", () => fireEvent.keyDown(document, { key: "Escape" })],
    ["the pointer presses", () => fireEvent.pointerDown(screen.getByText("Text under the tooltip"))],
  ])("goes when %s", (_case, leave) => {
    render(<Page />);
    fireEvent.pointerOver(screen.getByRole("button", { name: "Remove" }));
    rest();
    leave();
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("goes with its element, though the pointer has not moved", async () => {
    render(<Page />);
    const button = screen.getByRole("button", { name: "Remove" });
    fireEvent.pointerOver(button);
    rest();
    // A press by keyboard: no pointer event reaches the page, the button simply goes.
    fireEvent.click(button);
    await act(async () => {
      await Promise.resolve();
    });
    expect(screen.queryByRole("button", { name: "Remove" })).toBeNull();
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});
