import { act, cleanup, fireEvent, render, renderHook, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { PanelSplitter } from "./PanelSplitter";
import { clampPanelWidth, DEFAULT_WIDTHS, PANEL_WIDTHS_KEY, parsePanelWidths, splitterKey, type Side } from "./panel_widths";
import { usePanelWidths } from "./usePanelWidths";

describe("clampPanelWidth", () => {
  it.each<[Side, number, number, number, number]>([
    ["left", 400, 290, 1024, 362], // 1024 - 290 - 360 - 12
    ["left", 300, 290, 1024, 300],
    ["left", 900, 0, 4000, 520],
    ["left", 100, 290, 4000, 180],
    ["left", 400, 290, 600, 180], // too narrow: the smallest wins
    ["right", 700, 250, 4000, 560],
    ["right", 100, 250, 4000, 220],
    ["right", 300.4, 250, 4000, 300],
    ["right", 300.5, 250, 4000, 301],
  ])("%s wanting %d beside %d in %d: %d", (side, wanted, other, windowWidth, width) => {
    expect(clampPanelWidth(side, wanted, other, windowWidth)).toBe(width);
  });
});

describe("parsePanelWidths", () => {
  it.each([
    [null, DEFAULT_WIDTHS],
    ['{"left":300,"right":240}', { left: 300, right: 240 }],
    ['{"left":"300","right":240}', DEFAULT_WIDTHS],
    ['{"left":300}', DEFAULT_WIDTHS],
    ["[1,2]", DEFAULT_WIDTHS],
    ["null", DEFAULT_WIDTHS],
    ["{left", DEFAULT_WIDTHS],
  ])("%j", (text, widths) => {
    expect(parsePanelWidths(text)).toEqual(widths);
  });
});

describe("splitter keys", () => {
  it.each<[Side, string, boolean, ReturnType<typeof splitterKey>]>([
    ["left", "ArrowRight", false, { delta: 10 }],
    ["left", "ArrowLeft", true, { delta: -40 }],
    ["right", "ArrowLeft", false, { delta: 10 }],
    ["right", "ArrowRight", true, { delta: -40 }],
    ["left", "Home", false, "reset"],
    ["right", "Enter", false, "reset"],
    ["left", "ArrowUp", false, null],
  ])("%s pane, %s (Shift %s)", (side, key, shiftKey, action) => {
    expect(splitterKey(side, { key, shiftKey })).toEqual(action);
  });
});

describe("usePanelWidths", () => {
  beforeEach(() => {
    localStorage.clear();
    window.innerWidth = 1024;
  });
  afterEach(cleanup);

  const saved = () => JSON.parse(localStorage.getItem(PANEL_WIDTHS_KEY)!);

  it("reads the stored widths clamped to the window and writes every change", () => {
    localStorage.setItem(PANEL_WIDTHS_KEY, JSON.stringify({ left: 500, right: 290 }));
    const { result } = renderHook(() => usePanelWidths());
    expect(result.current.widths).toEqual({ left: 362, right: 290 });
    act(() => result.current.set("right", 250));
    expect(saved()).toEqual({ left: 362, right: 250 });
    act(() => result.current.reset("left"));
    expect(saved()).toEqual({ left: 250, right: 250 });
    expect(result.current.style).toEqual({ "--left-pane": "250px", "--right-pane": "250px" });
  });

  it("ignores a stored value that is not two numbers", () => {
    localStorage.setItem(PANEL_WIDTHS_KEY, JSON.stringify({ left: "wide", right: 300 }));
    const { result } = renderHook(() => usePanelWidths());
    expect(result.current.widths).toEqual(DEFAULT_WIDTHS);
    // Opening writes nothing: only a width the user sets is kept.
    expect(localStorage.getItem(PANEL_WIDTHS_KEY)).toBe(JSON.stringify({ left: "wide", right: 300 }));
  });

  it("a resize clamps the left against the right, then the right against the new left", () => {
    localStorage.setItem(PANEL_WIDTHS_KEY, JSON.stringify({ left: 400, right: 400 }));
    window.innerWidth = 2000;
    const { result } = renderHook(() => usePanelWidths());
    expect(result.current.widths).toEqual({ left: 400, right: 400 });
    act(() => {
      window.innerWidth = 1000;
      window.dispatchEvent(new Event("resize"));
    });
    // left: 1000 - 400 - 372 = 228; right: 1000 - 228 - 372 = 400.
    expect(result.current.widths).toEqual({ left: 228, right: 400 });
    act(() => {
      window.innerWidth = 700;
      window.dispatchEvent(new Event("resize"));
    });
    expect(result.current.widths).toEqual({ left: 180, right: 220 });
  });
});

describe("PanelSplitter", () => {
  afterEach(cleanup);

  function draw(side: Side) {
    const onResize = vi.fn();
    const onReset = vi.fn();
    render(<PanelSplitter side={side} width={300} label="Resize" onResize={onResize} onReset={onReset} />);
    return { onResize, onReset, handle: screen.getByRole("separator", { name: "Resize" }) };
  }

  it("reports its value and bounds; keys and a double-click resize or reset", () => {
    const { onResize, onReset, handle } = draw("right");
    expect([handle.getAttribute("aria-valuenow"), handle.getAttribute("aria-valuemin"), handle.getAttribute("aria-valuemax")]).toEqual(["300", "220", "560"]);
    fireEvent.keyDown(handle, { key: "ArrowLeft", shiftKey: true });
    expect(onResize).toHaveBeenCalledWith(340);
    fireEvent.keyDown(handle, { key: "Home" });
    fireEvent.doubleClick(handle);
    expect(onReset).toHaveBeenCalledTimes(2);
  });
});
