import { describe, expect, it } from "vitest";

import { restoreTitle } from "./review_rules";

describe("restoreTitle", () => {
  it.each([
    [undefined, "Restore layout from snapshot"],
    ["not a time", "Restore layout from snapshot"],
    ["2026-01-01T10:00:00Z", `Restore layout from ${new Date("2026-01-01T10:00:00Z").toLocaleString()}`],
  ])("%s", (observedAt, title) => {
    expect(restoreTitle(observedAt)).toBe(title);
  });
});
