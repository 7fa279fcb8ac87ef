import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { UninstallPreview, UninstallResult } from "../backend";
import { UninstallDialog, type UninstallDialogProps } from "./UninstallDialog";
import { appNames, pending, uninstallPlanOf, uninstallResultOf } from "./testing/fixtures";

afterEach(cleanup);

function open(props: Partial<UninstallDialogProps> = {}) {
  const names = props.names ?? ["Notes", "Maps"];
  const prepare = vi.fn(() => Promise.resolve(uninstallPlanOf(names)));
  const commit = vi.fn(() => Promise.resolve(uninstallResultOf("verified", names.map(() => "deleted"))));
  const onClose = vi.fn();
  render(<UninstallDialog names={names} prepare={prepare} commit={commit} onClose={onClose} {...props} />);
  return { prepare, commit, onClose };
}

const box = () => screen.findByRole("checkbox");
const deleteButton = (label = "Delete 2 apps") => screen.getByRole("button", { name: label });

describe("UninstallDialog", () => {
  it("one app: singular heading and button, Cancel focused, the warning describes the dialog", async () => {
    open({ names: ["Notes"] });
    const dialog = screen.getByRole("alertdialog", { name: "Delete 1 app from your iPhone?" });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Cancel" }));
    expect(dialog.getAttribute("aria-describedby")).toBe(screen.getByText(/^Uninstall these apps\?/).id);
    expect(screen.getByRole("status").textContent).toBe("Checking these apps on your iPhone…");
    await box();
    expect(deleteButton("Delete 1 app")).toHaveProperty("disabled", true);
  });

  it("61 apps: 60 names and a row for one more; the backend's refusal leaves only Cancel", async () => {
    const refusal = { code: "UNSUPPORTED", message: "Choose between 1 and 50 apps" };
    open({ names: appNames(61), prepare: () => Promise.reject(refusal) });
    screen.getByRole("alertdialog", { name: "Delete 61 apps from your iPhone?" });
    const rows = within(screen.getByRole("list", { name: "Apps to delete" })).getAllByRole("listitem");
    expect(rows).toHaveLength(61);
    expect(rows[60]!.textContent).toBe("…and 1 more");
    expect((await screen.findByRole("alert")).textContent).toBe("Choose between 1 and 50 apps");
    expect(screen.queryByRole("checkbox")).toBeNull();
    expect(deleteButton("Delete 61 apps")).toHaveProperty("disabled", true);
  });

  it("shows the backend's names once checked; the box gates the button; the commit gets the token", async () => {
    const { commit } = open({ names: ["com.example.notes", "Maps"], prepare: () => Promise.resolve(uninstallPlanOf(["Notes", "Maps"])) });
    fireEvent.click(await box());
    expect(screen.getByRole("list", { name: "Apps to delete" }).textContent).toBe("NotesMaps");
    expect(deleteButton()).toHaveProperty("disabled", false);
    fireEvent.click(await box());
    expect(deleteButton()).toHaveProperty("disabled", true);
    fireEvent.click(await box());
    fireEvent.click(deleteButton());
    expect(commit).toHaveBeenCalledWith("tok-u", true);
    expect(screen.getByRole("status").textContent).toBe("Deleting apps… Keep your iPhone connected and unlocked.");
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveProperty("disabled", true);
    await screen.findByRole("list", { name: "Results" });
  });

  // status, pill text, tone
  it.each([
    ["deleted", "Deleted", "ok"],
    ["stillInstalled", "Still installed", "warn"],
    ["notInstalled", "Already gone", "ok"],
    ["notEligible", "Can't be deleted here", "warn"],
    ["notAttempted", "Not attempted", "warn"],
    ["unknown", "Unknown — reconnect to check", "bad"],
    ["later", "later", ""],
  ])("status %s shows %s", async (status, text, tone) => {
    open({ names: ["Notes"], commit: () => Promise.resolve(uninstallResultOf("partial", [status])) });
    fireEvent.click(await box());
    fireEvent.click(deleteButton("Delete 1 app"));
    const row = within(await screen.findByRole("list", { name: "Results" })).getByRole("listitem");
    expect(row.textContent).toBe(`App 0 ${text}`);
    expect(row.querySelector(".pill")!.className).toBe(`pill ${tone}`);
  });

  // outcome, role and tone of the message, its text
  it.each([
    ["verified", "status", "callout ok", "Done — confirmed by reading your iPhone's app list."],
    ["partial", "alert", "callout warn", "Some apps weren't deleted. Nothing was retried automatically."],
    ["outcomeUnknown", "alert", "callout bad", "We couldn't confirm every result. Reconnect your iPhone to check."],
  ])("outcome %s", async (outcome, role, className, text) => {
    const result = uninstallResultOf(outcome, ["deleted", "notInstalled"]);
    const { onClose } = open({ commit: () => Promise.resolve(result) });
    fireEvent.click(await box());
    fireEvent.click(deleteButton());
    const message = await screen.findByText(text);
    expect([message.getAttribute("role"), message.className]).toEqual([role, className]);
    // The warning is for before the deletion; the results replace the list.
    expect(screen.queryByText(/^Uninstall these apps\?/)).toBeNull();
    expect(screen.queryByRole("list", { name: "Apps to delete" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledWith(result);
  });

  it("a failed commit shows the backend's message and offers only Cancel", async () => {
    const refusal = { code: "BUSY", message: "The iPhone is busy with another task. Try again in a moment." };
    const { onClose } = open({ commit: () => Promise.reject(refusal) });
    fireEvent.click(await box());
    fireEvent.click(deleteButton());
    expect((await screen.findByRole("alert")).textContent).toBe(refusal.message);
    expect(deleteButton()).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledWith();
  });

  it("Escape: closes without a result before, is ignored while deleting, hands the result over after", async () => {
    const reply = pending<UninstallResult>();
    const { onClose } = open({ commit: () => reply.promise });
    const escape = () => fireEvent.keyDown(screen.getByRole("alertdialog"), { key: "Escape" });
    fireEvent.click(await box());
    fireEvent.click(deleteButton());
    escape();
    expect(onClose).not.toHaveBeenCalled();
    const result = uninstallResultOf("verified", ["deleted", "deleted"]);
    await act(async () => reply.resolve(result));
    escape();
    expect(onClose).toHaveBeenCalledWith(result);

    cleanup();
    const first = open();
    fireEvent.keyDown(screen.getByRole("alertdialog"), { key: "Escape" });
    expect(first.onClose).toHaveBeenCalledWith();
  });

  it("prepares once, and drops a reply after the dialog closed", async () => {
    const reply = pending<UninstallPreview>();
    const prepare = vi.fn(() => reply.promise);
    const onClose = vi.fn();
    const { unmount } = render(<UninstallDialog names={["Notes"]} prepare={prepare} onClose={onClose} />);
    unmount();
    await act(async () => reply.resolve(uninstallPlanOf(["Notes"])));
    expect(prepare).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
  });

  it("the demo variant lists the names, calls nothing and cannot delete", () => {
    const { prepare, commit } = open({ demo: true, names: ["Notes"] });
    expect(prepare).not.toHaveBeenCalled();
    expect(commit).not.toHaveBeenCalled();
    expect(screen.getByText("Demo layout — nothing is deleted.").className).toBe("callout warn");
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.queryByRole("button", { name: /^Delete/ })).toBeNull();
    expect(screen.getByRole("list", { name: "Apps to delete" }).textContent).toBe("Notes");
  });
});
