import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { AppSummary, SnapshotSummary } from "../backend";
import { parseDraft } from "../model/testing/draftText";
import { Sidebar, type SidebarActions, type SidebarProps } from "./Sidebar";

afterEach(cleanup);

const installed: AppSummary[] = [
  { bundleId: "a", name: "Alpha", deletable: true, offloaded: false, onHomeScreen: true, type: "User" },
  { bundleId: "sys", name: "Settings", deletable: false, offloaded: false, onHomeScreen: true, type: "System" },
  { bundleId: "r", name: "Gone", deletable: true, offloaded: false, onHomeScreen: false, type: "User" },
];

function open(props: Partial<SidebarProps> = {}) {
  const actions = {
    dispatch: vi.fn(),
    toggleCheck: vi.fn(),
    clearChecks: vi.fn(),
    startDeletion: vi.fn(),
    startRestore: vi.fn(),
  } satisfies SidebarActions;
  render(
    <Sidebar
      layout={parseDraft("sys | a [Games: g] ! r")}
      icons={{}}
      selection={[]}
      deleteSet={[]}
      snapshots={null}
      installed={installed}
      demo={false}
      actions={actions}
      {...props}
    />,
  );
  return actions;
}

const row = (name: string) => screen.getByText(name, { selector: ".lib-name" }).closest("li")!;

describe("Sidebar", () => {
  it("Apps rows: check boxes for deletable apps, the system app's tip, clicks only on placed items", () => {
    const actions = open({ deleteSet: ["a"] });
    expect(screen.getByText("1 checked")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Delete 1 app…" }));
    expect(actions.startDeletion).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByRole("button", { name: "Clear" }));
    expect(actions.clearChecks).toHaveBeenCalledOnce();

    const alpha = within(row("a")).getByRole("checkbox", { name: "Delete a" });
    expect(alpha).toHaveProperty("checked", true);
    fireEvent.click(alpha);
    expect(actions.toggleCheck).toHaveBeenCalledWith("a");

    expect(within(row("sys")).queryByRole("checkbox")).toBeNull();
    expect(row("sys").querySelector(".lib-check")!.getAttribute("data-tip")).toBe("Apple system app — can't be deleted here");
    expect(row("sys").textContent).toContain("Apple · Dock");

    fireEvent.click(within(row("r")).getByRole("button"));
    expect(row("r").textContent).toContain("Removed (draft)");
    expect(actions.dispatch).not.toHaveBeenCalled();

    fireEvent.click(within(row("g")).getByRole("button"), { ctrlKey: true });
    expect(actions.dispatch.mock.calls).toEqual([
      [{ type: "select", id: "g", additive: true }],
      [{ type: "reveal", id: "g" }],
    ]);
  });

  it("search keeps its text across tabs and says when nothing matches", () => {
    open();
    fireEvent.change(screen.getByRole("searchbox", { name: "Search apps" }), { target: { value: "zzz" } });
    expect(screen.getByText("No matches")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Folders" }));
    fireEvent.click(screen.getByRole("tab", { name: "Apps" }));
    expect(screen.getByRole("searchbox")).toHaveProperty("value", "zzz");
    expect(screen.getByText("Check apps to delete them from your iPhone.")).toBeTruthy();
  });

  it("Folders tab: select and reveal the folder, or ask to rename it; none says so", () => {
    const actions = open();
    fireEvent.click(screen.getByRole("tab", { name: "Folders" }));
    expect(row("Games").textContent).toContain("1 item · Page 1");
    fireEvent.click(within(row("Games")).getByRole("button", { pressed: false }));
    fireEvent.click(screen.getByRole("button", { name: "Rename Games" }));
    expect(actions.dispatch.mock.calls).toEqual([
      [{ type: "select", id: "Games", additive: false }],
      [{ type: "reveal", id: "Games" }],
      [{ type: "askRename", folderId: "Games" }],
    ]);
    cleanup();
    open({ layout: parseDraft("a") });
    fireEvent.click(screen.getByRole("tab", { name: "Folders" }));
    expect(screen.getByText("No folders yet")).toBeTruthy();
  });

  it("Snapshots tab: the demo text, then the shown snapshots with their restore buttons", () => {
    open();
    fireEvent.click(screen.getByRole("tab", { name: "Snapshots" }));
    expect(screen.getByText("Snapshots are saved when you connect an iPhone.")).toBeTruthy();
    cleanup();
    const read: SnapshotSummary = {
      snapshotDir: "/d/1",
      readable: true,
      label: "read",
      observedAt: "2026-01-02T03:04:05Z",
      device: { ProductVersion: "18.1" },
      helperVersion: "1",
    };
    const actions = open({ snapshots: [{ ...read, snapshotDir: "/d/2", label: "post2" }, read] });
    fireEvent.click(screen.getByRole("tab", { name: "Snapshots" }));
    expect(screen.getAllByRole("listitem")).toHaveLength(1);
    expect(row("Read from iPhone").textContent).toContain(" · iOS 18.1");
    fireEvent.click(screen.getByRole("button", { name: "Restore this layout…" }));
    expect(actions.startRestore).toHaveBeenCalledWith(read);
  });
});
