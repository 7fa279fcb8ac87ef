import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { AppSummary, CaptureReply, LayoutSummary } from "../backend";
import { planOf, restorePlanOf, resultOf, uninstallPlanOf, uninstallResultOf } from "../changes/testing/fixtures";
import { probeOf, readOf, UDID } from "../connection/testing/fixtures";
import { diffLayouts } from "../model/change_summary";
import { DEFAULT_GRID_LIMITS, toUiLayout } from "../model/draft";
import type { EditOp } from "../model/edits";
import { applyToHistory, createHistory, resetHistory } from "../model/history";
import { afterReview, appName, deletableApps, NOT_CONFIRMED_TOAST, RESTORE_REFUSAL } from "./change_flow_rules";
import type { ReadyRead } from "./editor_state";
import { useChangeFlows, type ChangeCommands } from "./useChangeFlows";

afterEach(cleanup);

const app = (id: string, name: string) => ({ id, kind: "app" as const, name, bundleId: id });
const SUMMARY: LayoutSummary = { dock: [], pages: [[app("com.example.notes", "Notes"), app("com.example.maps", "Maps")]] };
const MOVE: EditOp = { type: "move", ids: ["com.example.notes"], toPage: 1 };

function readAt(snapshotDir: string, summary = SUMMARY): CaptureReply {
  return { ...readOf(snapshotDir), summary };
}

const INSTALLED: AppSummary[] = [
  { bundleId: "com.example.notes", deletable: true, name: "Notes", offloaded: false, onHomeScreen: true, type: "User" },
  { bundleId: "com.apple.maps", deletable: false, name: "Maps", offloaded: false, onHomeScreen: true, type: "System" },
];

interface Controls {
  newRead: (read: CaptureReply) => void;
  edit: (op: EditOp) => void;
  check: (ids: string[]) => void;
  restore: (snapshotDir: string) => void;
}

function fakeCommands(outcome = "verified") {
  return {
    prepareApply: vi.fn(() => Promise.resolve(planOf())),
    prepareRestore: vi.fn(() => Promise.resolve(restorePlanOf())),
    prepareUninstall: vi.fn((_udid: string, _dir: string, ids: readonly string[]) => Promise.resolve(uninstallPlanOf(ids))),
    commitApply: vi.fn(() => Promise.resolve(resultOf(outcome))),
    commitUninstall: vi.fn(() => Promise.resolve(uninstallResultOf("verified", ["deleted"]))),
  } satisfies ChangeCommands;
}

function mount(commands: ChangeCommands, { demo = false } = {}) {
  const controls = {} as Controls;
  const refresh = vi.fn();
  function Harness() {
    const [ready, setReady] = useState<ReadyRead>({ probe: probeOf(), read: readAt("/snap/1") });
    const [history, setHistory] = useState(() => createHistory(toUiLayout(SUMMARY)));
    const [toast, setToast] = useState<string | null>(null);
    const changes = diffLayouts(history.baseline, history.present);
    const flows = useChangeFlows({
      demo,
      ready: demo ? null : ready,
      installed: INSTALLED,
      history,
      changes,
      discard: () => setHistory(resetHistory),
      refresh,
      showToast: setToast,
      commands,
    });
    controls.newRead = (read) => {
      const next = { probe: ready.probe, read };
      const layout = toUiLayout(read.summary);
      setReady(next);
      setHistory(createHistory(layout));
      flows.onNewRead(next, layout);
    };
    controls.edit = (op) => setHistory((old) => applyToHistory(old, op, DEFAULT_GRID_LIMITS).history);
    controls.check = (ids) => flows.setDeleteSet(ids);
    controls.restore = (snapshotDir) => flows.startRestore({ snapshotDir, observedAt: "2026-01-01T10:00:00Z" });
    return (
      <>
        <output aria-label="checked">{flows.deleteSet.join(",")}</output>
        <output aria-label="changes">{changes.length}</output>
        <output aria-label="toast">{toast}</output>
        <button onClick={flows.startReview}>Review changes</button>
        <button onClick={flows.startDeletion}>Delete</button>
        {flows.dialogs}
      </>
    );
  }
  render(<Harness />);
  const output = (name: string) => screen.getByRole("status", { name }).textContent;
  return { controls, refresh, output };
}

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));

// The review's apply button once its plan is there: it is drawn, disabled, while the dialog
// still prepares.
function applyButton(): Promise<HTMLButtonElement> {
  return waitFor(() => {
    const button = screen.getByRole<HTMLButtonElement>("button", { name: "Apply to iPhone" });
    expect(button.disabled).toBe(false);
    return button;
  });
}

async function applyFirstThenClose(outcome: string) {
  const commands = fakeCommands(outcome);
  const harness = mount(commands);
  act(() => harness.controls.edit(MOVE));
  act(() => harness.controls.check(["com.example.notes", "com.example.maps"]));
  click("Delete");
  screen.getByRole("alertdialog", { name: "First, save your layout changes?" });
  click(/^Apply changes, then delete/);
  fireEvent.click(await applyButton());
  fireEvent.click(await screen.findByRole("button", { name: "Close" }));
  return { commands, ...harness };
}

describe("editor: apply first, then delete", () => {
  it("a verified apply opens the deletion dialog on the new read's snapshot, the apps checked again", async () => {
    const { commands, controls, refresh, output } = await applyFirstThenClose("verified");
    expect(refresh).toHaveBeenCalledOnce();
    expect(commands.prepareApply).toHaveBeenCalledWith(UDID, "/snap/1", expect.objectContaining({ pages: expect.any(Array) }));
    expect(screen.queryByRole("alertdialog")).toBeNull();

    act(() => controls.newRead(readAt("/snap/2")));
    expect(output("checked")).toBe("com.example.notes,com.example.maps");
    expect(output("changes")).toBe("0");
    screen.getByRole("alertdialog", { name: "Delete 2 apps from your iPhone?" });
    expect(commands.prepareUninstall).toHaveBeenCalledWith(UDID, "/snap/2", ["com.example.notes", "com.example.maps"]);
    expect(output("toast")).toBe("");
  });

  it.each(["unchanged", "mismatch", "outcomeUnknown"])(
    "%s: the not-confirmed toast, the apps still checked after the read, no deletion dialog",
    async (outcome) => {
      const { commands, controls, refresh, output } = await applyFirstThenClose(outcome);
      expect(output("toast")).toBe(NOT_CONFIRMED_TOAST);
      expect(refresh).toHaveBeenCalledOnce();
      act(() => controls.newRead(readAt("/snap/2")));
      expect(output("checked")).toBe("com.example.notes,com.example.maps");
      expect(screen.queryByRole("alertdialog")).toBeNull();
      expect(commands.prepareUninstall).not.toHaveBeenCalled();
    },
  );

  it("Cancel in the review drops the waiting apps: no refresh, and the next read unchecks them", async () => {
    const commands = fakeCommands();
    const { controls, refresh, output } = mount(commands);
    act(() => controls.edit(MOVE));
    act(() => controls.check(["com.example.notes"]));
    click("Delete");
    click(/^Apply changes, then delete/);
    await applyButton();
    click("Cancel");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(refresh).not.toHaveBeenCalled();
    expect(output("checked")).toBe("com.example.notes");
    act(() => controls.newRead(readAt("/snap/2")));
    expect(output("checked")).toBe("");
    expect(commands.prepareUninstall).not.toHaveBeenCalled();
  });

  it("Discard returns to the baseline, then opens the deletion dialog on the current read", async () => {
    const commands = fakeCommands();
    const { controls, output } = mount(commands);
    act(() => controls.edit(MOVE));
    act(() => controls.check(["com.example.notes"]));
    click("Delete");
    click(/^Discard changes and delete/);
    expect(output("changes")).toBe("0");
    screen.getByRole("alertdialog", { name: "Delete 1 app from your iPhone?" });
    expect(commands.prepareUninstall).toHaveBeenCalledWith(UDID, "/snap/1", ["com.example.notes"]);
  });

  it("Cancel in the save-first dialog keeps the apps checked and calls nothing", () => {
    const commands = fakeCommands();
    const { controls, output } = mount(commands);
    act(() => controls.edit(MOVE));
    act(() => controls.check(["com.example.notes"]));
    click("Delete");
    fireEvent.keyDown(screen.getByRole("alertdialog"), { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(output("checked")).toBe("com.example.notes");
    expect(Object.values(commands).every((command) => command.mock.calls.length === 0)).toBe(true);
  });
});

describe("editor: deletion and review", () => {
  it("a deletion closed with its result unchecks the apps and reads the phone; Escape before does neither", async () => {
    const commands = fakeCommands();
    const { controls, refresh, output } = mount(commands);
    act(() => controls.check(["com.example.notes"]));
    click("Delete");
    fireEvent.keyDown(screen.getByRole("alertdialog"), { key: "Escape" });
    expect([output("checked"), refresh.mock.calls.length]).toEqual(["com.example.notes", 0]);

    click("Delete");
    fireEvent.click(await screen.findByRole("checkbox"));
    click("Delete 1 app");
    await screen.findByRole("list", { name: "Results" });
    fireEvent.keyDown(screen.getByRole("alertdialog"), { key: "Escape" });
    expect([output("checked"), refresh.mock.calls.length]).toEqual(["", 1]);
  });

  it("a review closed after its commit reads the phone again, with no waiting apps and no toast", async () => {
    const commands = fakeCommands("mismatch");
    const { controls, refresh, output } = mount(commands);
    act(() => controls.edit(MOVE));
    click("Review changes");
    fireEvent.click(await applyButton());
    fireEvent.click(await screen.findByRole("button", { name: "Close" }));
    expect(refresh).toHaveBeenCalledOnce();
    expect(output("toast")).toBe("");
  });

  it("a restore is refused while the draft holds changes, and prepares the chosen snapshot otherwise", async () => {
    const commands = fakeCommands();
    const { controls, output } = mount(commands);
    act(() => controls.edit(MOVE));
    act(() => controls.restore("/snap/0"));
    expect(output("toast")).toBe(RESTORE_REFUSAL);
    expect(screen.queryByRole("dialog")).toBeNull();

    act(() => controls.newRead(readAt("/snap/2")));
    act(() => controls.restore("/snap/0"));
    expect(screen.getByRole("dialog").querySelector("h2")!.textContent).toMatch(/^Restore layout from (?!snapshot)/);
    expect(commands.prepareRestore).toHaveBeenCalledWith(UDID, "/snap/0");
    await screen.findByText("Your current layout was saved before this preview", { exact: false });
  });

  it("demo: the review and the deletion open as demos and call nothing", () => {
    const commands = fakeCommands();
    const { controls } = mount(commands, { demo: true });
    act(() => controls.edit(MOVE));
    click("Review changes");
    expect(screen.getByText("Demo layout — changes here do not affect an iPhone.")).toBeTruthy();
    click("Cancel");
    act(() => controls.check(["com.example.notes"]));
    click("Delete");
    const dialog = screen.getByRole("alertdialog", { name: "Delete 1 app from your iPhone?" });
    expect(within(dialog).getByRole("list", { name: "Apps to delete" }).textContent).toBe("Notes");
    expect(Object.values(commands).every((command) => command.mock.calls.length === 0)).toBe(true);
  });
});

describe("editor rules", () => {
  it("a review without a result ends nothing; one without waiting apps only refreshes", () => {
    expect(afterReview(["a"], undefined)).toEqual({ afterRead: null, toast: null, refresh: false });
    expect(afterReview(null, resultOf("mismatch"))).toEqual({ afterRead: null, toast: null, refresh: true });
  });

  it.each([
    ["com.example.notes", "Notes"],
    ["com.example.removed", "Removed app"],
    ["com.example.folded", "In a folder"],
    ["com.example.unknown", "com.example.unknown"],
  ])("the name of %s", (bundleId, name) => {
    const layout = {
      dock: [],
      pages: [[{ id: "f", kind: "folder" as const, name: "F", pages: [[app("com.example.folded", "In a folder")]] }]],
      removed: [app("com.example.removed", "Removed app")],
    };
    expect(appName(bundleId, INSTALLED, layout)).toBe(name);
  });

  it("deletable apps: the phone's deletable ones, or every app of the demo draft but the removed", () => {
    expect(deletableApps(false, null, INSTALLED)).toEqual(["com.example.notes"]);
    const layout = {
      dock: [app("com.example.dock", "Dock app")],
      pages: [[{ id: "f", kind: "folder" as const, name: "F", pages: [[app("com.example.folded", "In")]] }, { id: "w", kind: "webclip" as const, name: "W", bundleId: "com.example.clip" }]],
      removed: [app("com.example.removed", "Removed")],
    };
    expect(deletableApps(true, layout, null)).toEqual(["com.example.dock", "com.example.folded"]);
  });
});
