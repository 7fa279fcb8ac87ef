import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { Dialog, isDialogOpen } from "./Dialog";

afterEach(cleanup);

function Harness({ escapeCancels, onCancel }: { escapeCancels?: boolean; onCancel?: () => void }) {
  const [open, setOpen] = useState(false);
  const second = useRef<HTMLButtonElement>(null);
  const close = () => {
    onCancel?.();
    setOpen(false);
  };
  return (
    <>
      <button onClick={() => setOpen(true)}>Open</button>
      {open && (
        <Dialog labelledBy="t" onCancel={close} initialFocus={second} escapeCancels={escapeCancels ?? true}>
          <h2 id="t">Title</h2>
          <button>First</button>
          <button ref={second}>Second</button>
          <button onClick={close}>Cancel</button>
        </Dialog>
      )}
    </>
  );
}

function open() {
  const opener = screen.getByRole("button", { name: "Open" });
  opener.focus();
  fireEvent.click(opener);
  return opener;
}

describe("Dialog", () => {
  it("focuses what the caller names, keeps Tab inside and gives the focus back", () => {
    render(<Harness />);
    const opener = open();
    const dialog = screen.getByRole("dialog", { name: "Title" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Second" }));
    expect(isDialogOpen()).toBe(true);

    screen.getByRole("button", { name: "Cancel" }).focus();
    fireEvent.keyDown(dialog, { key: "Tab" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "First" }));
    fireEvent.keyDown(dialog, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));

    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
    expect(isDialogOpen()).toBe(false);
  });

  it.each([
    [true, 1],
    [false, 0],
  ])("Escape with escapeCancels %s cancels %i times", (escapeCancels, times) => {
    const onCancel = vi.fn();
    render(<Harness escapeCancels={escapeCancels} onCancel={onCancel} />);
    open();
    fireEvent.keyDown(screen.getByRole("button", { name: "Second" }), { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(times);
    expect(screen.queryByRole("dialog") === null).toBe(escapeCancels);
  });

  it("takes the focus back when the focused control goes away, so Escape still reaches it", () => {
    const onCancel = vi.fn();
    function Stepping() {
      const [done, setDone] = useState(false);
      return (
        <Dialog labelledBy="t" onCancel={onCancel}>
          <h2 id="t">Title</h2>
          {done ? <p>Done</p> : <button onClick={() => setDone(true)}>Apply</button>}
        </Dialog>
      );
    }
    render(<Stepping />);
    const apply = screen.getByRole("button", { name: "Apply" });
    expect(document.activeElement).toBe(apply);
    fireEvent.click(apply);
    const dialog = screen.getByRole("dialog", { name: "Title" });
    expect(document.activeElement).toBe(dialog);
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledOnce();
  });
});
