import { describe, expect, it } from "vitest";

import { OVERSCAN, scrollToRow, visibleRows, type Reveal, type Viewport } from "./row_window";

const ROW = 40;
const view = (scrollTop: number, height = 400, offset = 100): Viewport => ({ scrollTop, height, offset });

describe("visibleRows", () => {
  it.each<[string, Viewport, number, number, number]>([
    // The list starts 100 pixels down: at the top, rows 0 to 7 show (300 pixels of list).
    ["at the top", view(0), 1000, 0, 8 + OVERSCAN],
    ["scrolled into the list", view(100 + 40 * 50 + 20), 1000, 50 - OVERSCAN, 61 + OVERSCAN],
    ["near the end", view(100 + 40 * 995), 1000, 995 - OVERSCAN, 1000],
    ["a short list", view(0), 3, 0, 3],
    ["an empty list", view(0), 0, 0, 0],
    ["scrolled past a list that shrank", view(100 + 40 * 500), 10, 10, 10],
  ])("%s", (_, at, count, first, end) => {
    expect(visibleRows(at, ROW, count)).toEqual({ first, end });
  });
});

describe("scrollToRow", () => {
  it.each<[string, Viewport, number, Reveal | null]>([
    ["in view", view(0), 2, null],
    ["just in view at the bottom", view(0), 6, null], // rows end at 100 + 7 * 40 = 380 <= 400
    ["below: its bottom meets the view's", view(0), 7, { top: 100 + 8 * 40 - 400, smooth: true }],
    ["above: its top meets the view's", view(2000), 3, { top: 100 + 3 * 40, smooth: false }],
    ["above within a view's height", view(600), 10, { top: 100 + 10 * 40, smooth: true }],
    ["below, just within a view's height", view(0), 16, { top: 100 + 17 * 40 - 400, smooth: true }],
    ["below, just beyond a view's height", view(0), 17, { top: 100 + 18 * 40 - 400, smooth: false }],
    ["far below", view(0), 900, { top: 100 + 901 * 40 - 400, smooth: false }],
  ])("%s", (_, at, index, reveal) => {
    expect(scrollToRow(at, ROW, index)).toEqual(reveal);
  });
});
