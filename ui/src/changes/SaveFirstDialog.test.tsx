import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { SaveFirstDialog } from "./SaveFirstDialog";

afterEach(cleanup);

function open(changeCount: number, appCount: number) {
  const actions = { onApplyFirst: vi.fn(), onDiscard: vi.fn(), onCancel: vi.fn() };
  render(<SaveFirstDialog changeCount={changeCount} appCount={appCount} {...actions} />);
  return actions;
}

describe("SaveFirstDialog", () => {
  it.each([
    [1, 1, "1 layout change", "isn't", "1 app"],
    [3, 2, "3 layout changes", "aren't", "2 apps"],
  ])("%i changes and %i apps", (changes, apps, t, verb, a) => {
    open(changes, apps);
    const dialog = screen.getByRole("alertdialog", { name: "First, save your layout changes?" });
    expect(document.getElementById(dialog.getAttribute("aria-describedby")!)!.textContent).toBe(
      `You have ${t} that ${verb} on your iPhone yet. Apps are deleted from what's on the phone now, so your changes need to be applied or discarded first.`,
    );
    const first = screen.getByRole("button", { name: /^Apply changes, then delete/ });
    expect(document.activeElement).toBe(first);
    expect(first.textContent).toBe(
      `Apply changes, then deleteReview and apply your ${t}. When that's done, you'll confirm deleting ${a}.`,
    );
    expect(screen.getByRole("button", { name: /^Discard changes and delete/ }).textContent).toBe(
      `Discard changes and deleteThrow away your ${t} and go straight to deleting ${a}.`,
    );
  });

  it.each([
    ["apply first", () => fireEvent.click(screen.getByRole("button", { name: /^Apply changes/ })), "onApplyFirst"],
    ["discard", () => fireEvent.click(screen.getByRole("button", { name: /^Discard changes/ })), "onDiscard"],
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" })), "onCancel"],
    ["Escape", () => fireEvent.keyDown(screen.getByRole("alertdialog"), { key: "Escape" }), "onCancel"],
  ] as const)("%s calls %s alone", (_name, act, called) => {
    const actions = open(2, 1);
    act();
    for (const [name, action] of Object.entries(actions)) {
      expect(action).toHaveBeenCalledTimes(name === called ? 1 : 0);
    }
  });
});
