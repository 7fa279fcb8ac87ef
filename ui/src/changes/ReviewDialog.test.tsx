import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";

import type { ApplyResult, LayoutSummary } from "../backend";
import type { ChangeEntry } from "../model/change_summary";
import { ReviewDialog, type ReviewDialogProps } from "./ReviewDialog";
import type { PlanPreview } from "./review_rules";
import { differences, pending, planOf, resultOf } from "./testing/fixtures";

afterEach(cleanup);

function open(props: Partial<ReviewDialogProps> & { plan?: PlanPreview } = {}) {
  const { plan = planOf(), ...rest } = props;
  const prepare = vi.fn(() => Promise.resolve(plan));
  const commit = vi.fn(() => Promise.resolve(resultOf("verified")));
  const onClose = vi.fn();
  render(<ReviewDialog title="Review changes" changes={[]} prepare={prepare} commit={commit} onClose={onClose} {...rest} />);
  return { prepare, commit, onClose };
}

const applyButton = () => screen.getByRole("button", { name: "Apply to iPhone" });
const ready = () => screen.findByText("Your current layout was saved before this preview", { exact: false });
const box = () => screen.getByRole("checkbox");

const moves = (count: number): ChangeEntry[] =>
  Array.from({ length: count }, (_, index) => ({ kind: "moved", id: `a${index}`, name: `App ${index}`, from: "Page 1", to: "Page 2" }));

describe("ReviewDialog: what a plan allows", () => {
  // name, plan, tick the box, apply enabled, pills shown
  it.each<[string, PlanPreview, boolean, boolean, string[]]>([
    ["a tested plan", planOf(), false, true, ["Tested on your iPhone"]],
    ["an unchanged plan", planOf({ changes: {} }, { unchanged: true, planToken: "" }), false, false, []],
    ["a blocked change", planOf({ blocked: ["Widgets can't go into folders"] }), false, false, ["Tested on your iPhone"]],
    ["an unvalidated kind", planOf({ changes: { moveIntoDock: [] }, unvalidated: ["moveIntoDock"] }), false, false, ["Not supported"]],
    ["an untested kind, box unticked", planOf({ changes: { keepNewAtEnd: [] }, experimental: ["keepNewAtEnd"] }), false, false, ["Not yet tested on your iPhone"]],
    ["an untested kind, box ticked", planOf({ changes: { keepNewAtEnd: [] }, experimental: ["keepNewAtEnd"] }), true, true, ["Not yet tested on your iPhone"]],
    [
      "a kind both untested and unvalidated, box ticked",
      planOf({ changes: { moveIntoDock: [] }, experimental: ["moveIntoDock"], unvalidated: ["moveIntoDock"] }),
      true,
      false,
      ["Not yet tested on your iPhone"],
    ],
  ])("%s", async (_name, plan, tick, enabled, pills) => {
    open({ plan });
    await ready();
    if (tick) fireEvent.click(box());
    expect(applyButton()).toHaveProperty("disabled", !enabled);
    const kinds = screen.getByRole("list", { name: "Kinds of change" });
    expect(within(kinds).queryAllByText(/on your iPhone$|^Not supported$/).map((pill) => pill.textContent)).toEqual(pills);
    expect(screen.queryByText("Nothing to apply — this matches your iPhone.") !== null).toBe(plan.unchanged);
    for (const text of plan.report.blocked) expect(screen.getByText(text).className).toBe("callout bad");
  });

  it("labels each kind in the reply's order, an unknown kind by its key, with the pill's tone", async () => {
    open({ plan: planOf({ changes: { createFolder: [], somethingNew: [], keepNewAtEnd: [] }, experimental: ["keepNewAtEnd"] }) });
    await ready();
    const rows = within(screen.getByRole("list", { name: "Kinds of change" })).getAllByRole("listitem");
    expect(rows.map((row) => row.textContent)).toEqual([
      "Create folders Tested on your iPhone",
      "somethingNew Tested on your iPhone",
      "Keep apps, web shortcuts and widgets added since this snapshot, after your last page Not yet tested on your iPhone",
    ]);
    expect(rows.map((row) => row.querySelector(".pill")?.className)).toEqual(["pill ok", "pill ok", "pill warn"]);
  });

  it("unticking the box disables apply again; the commit gets the token and the box", async () => {
    const { commit } = open({ plan: planOf({ experimental: ["keepNewAtEnd"] }) });
    await ready();
    fireEvent.click(box());
    fireEvent.click(box());
    expect(applyButton()).toHaveProperty("disabled", true);
    fireEvent.click(box());
    fireEvent.click(applyButton());
    expect(commit).toHaveBeenCalledWith("tok-1", true);
    await screen.findByText("Done. Your iPhone now matches this layout — checked by reading it back.");
  });

  it("names the snapshot folder of the baseline, or none when the reply has none", async () => {
    open({ plan: planOf({}, { baselineSnapshot: "" }) });
    expect((await ready()).textContent).toBe(
      "Your current layout was saved before this preview. Please don't rearrange icons on the phone while applying.",
    );
  });
});

describe("ReviewDialog: failures", () => {
  const NOT_CONNECTED =
    "Your iPhone isn't connected. Plug it back in, unlock it, then click Try again. Nothing was changed on the iPhone.";
  const CHANGED = "Your iPhone layout changed. Refresh and review your draft before applying.";
  // step, code, message, text shown, retry offered
  it.each<["prepare" | "commit", string, string, string, boolean]>([
    ["prepare", "APP_NOT_INSTALLED", "An app leaving the Home Screen is not installed; nothing was written", "An app leaving the Home Screen is not installed; nothing was written", false],
    ["prepare", "RESTORE_REFUSED", "Snapshots are from different devices", "Snapshots are from different devices", false],
    ["prepare", "DISCONNECTED", "No matching iPhone is connected by USB", NOT_CONNECTED, true],
    ["prepare", "BUSY", "The iPhone is busy with another task. Try again in a moment.", "The iPhone is busy with another task. Try again in a moment.", true],
    ["prepare", "RESTORE_ITEMS_DIFFER", "This snapshot can't be restored exactly", "This snapshot can't be restored exactly", false],
    // A restore refused for its own reason says that reason, not that the layout changed.
    ["prepare", "RESTORE_REFUSED", "There's no room on the Home Screen for the items added since this snapshot", "There's no room on the Home Screen for the items added since this snapshot", false],
    ["prepare", "AUTH_REQUIRED", "Please sign in", "Please sign in", false],
    ["commit", "CONFLICT", "Phone layout changed since the plan was made; nothing was written", CHANGED, false],
    ["commit", "DISCONNECTED", "No matching iPhone is connected by USB; nothing was written", "No matching iPhone is connected by USB; nothing was written", false],
  ])("%s failing with %s", async (step, code, message, shown, retry) => {
    const error = { code, message };
    const prepare = step === "prepare" ? vi.fn(() => Promise.reject(error)) : vi.fn(() => Promise.resolve(planOf()));
    const commit = vi.fn(() => Promise.reject(error));
    open({ prepare, commit });
    if (step === "commit") {
      await ready();
      fireEvent.click(applyButton());
    }
    expect((await screen.findByRole("alert")).textContent).toBe(shown);
    expect(screen.queryByRole("button", { name: "Try again" }) !== null).toBe(retry);
    if (!retry) expect(applyButton()).toHaveProperty("disabled", true);
    // The plan is no longer shown once the dialog is in error.
    expect(screen.queryByRole("list", { name: "Kinds of change" })).toBeNull();
  });

  it("Try again prepares once more and shows the new plan", async () => {
    const prepare = vi
      .fn<() => Promise<PlanPreview>>()
      .mockRejectedValueOnce({ code: "BUSY", message: "Busy." })
      .mockResolvedValueOnce(planOf());
    open({ prepare });
    fireEvent.click(await screen.findByRole("button", { name: "Try again" }));
    expect(screen.getByRole("status").textContent).toBe("Reading your iPhone and checking the plan…");
    await ready();
    expect(prepare).toHaveBeenCalledTimes(2);
    expect(applyButton()).toHaveProperty("disabled", false);
  });

  it("a prepare that throws at once is an error like a rejected one", async () => {
    open({
      prepare: () => {
        throw { code: "HOST", message: "Not running inside the desktop app" };
      },
    });
    expect((await screen.findByRole("alert")).textContent).toBe("Not running inside the desktop app");
  });
});

describe("ReviewDialog: prepare requests", () => {
  it("under StrictMode calls prepare once per attempt and still shows the reply", async () => {
    const replies = [pending<PlanPreview>(), pending<PlanPreview>()];
    let call = 0;
    const prepare = vi.fn(() => replies[call++]!.promise);
    render(
      <StrictMode>
        <ReviewDialog title="Review changes" changes={[]} prepare={prepare} commit={vi.fn()} onClose={vi.fn()} />
      </StrictMode>,
    );
    expect(prepare).toHaveBeenCalledTimes(1);
    await act(async () => replies[0]!.reject({ code: "TIMEOUT", message: "Timed out waiting for the iPhone" }));
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(prepare).toHaveBeenCalledTimes(2);
    await act(async () => replies[1]!.resolve(planOf()));
    expect(applyButton()).toHaveProperty("disabled", false);
  });

  it("drops a reply that arrives after the dialog closed", async () => {
    const reply = pending<PlanPreview>();
    const onSettled = vi.fn();
    const { unmount } = render(
      <ReviewDialog title="Review changes" changes={[]} prepare={() => reply.promise} onClose={onSettled} />,
    );
    unmount();
    await act(async () => reply.resolve(planOf()));
    expect(onSettled).not.toHaveBeenCalled();
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("ReviewDialog: lists", () => {
  it("shows 60 of 61 draft changes, then one row for the rest", async () => {
    open({ changes: moves(61) });
    const rows = within(screen.getByRole("list", { name: "Changes" })).getAllByRole("listitem");
    expect(rows).toHaveLength(61);
    expect(rows[0]!.textContent).toBe("App 0: Page 1 → Page 2");
    expect(rows[60]!.textContent).toBe("…and 1 more");
    expect(rows[60]!.className).toBe("muted");
  });

  it("a restore shows 200 of 201 positions, open when there is no change summary", async () => {
    open({ title: "Restore layout from snapshot", plan: planOf({}, { preview: differences(201) }) });
    await ready();
    const details = screen.getByText("Show details: every position that changes (201)").closest("details")!;
    expect(details.open).toBe(true);
    const rows = within(screen.getByRole("list", { name: "Position changes" })).getAllByRole("listitem");
    expect(rows).toHaveLength(201);
    expect(rows[0]!.textContent).toBe("Page 1, position 1: Notes → Maps");
    expect(rows[200]!.textContent).toBe("…and 1 more");
  });

  it("position rows: the Dock, empty sides and a folder rearranged inside", async () => {
    const preview = [
      { container: 0, index: 3, before: null, after: "Maps" },
      { container: 2, index: 0, before: "[folder] Games", after: "[folder] Games" },
      { container: 2, index: 1, before: "[folder] Games", after: "[folder] Work" },
      { container: 2, index: 2, before: "Notes", after: null },
    ];
    open({ plan: planOf({}, { preview }) });
    await ready();
    expect(within(screen.getByRole("list", { name: "Position changes" })).getAllByRole("listitem").map((row) => row.textContent)).toEqual([
      "Dock, position 4: empty → Maps",
      'Page 2, position 1: folder "Games" rearranged inside',
      "Page 2, position 2: [folder] Games → [folder] Work",
      "Page 2, position 3: Notes → empty",
    ]);
  });

  it("a restore lists the changes of its two layouts, with the positions folded away", async () => {
    const app = (id: string, name: string) => ({ id, kind: "app" as const, name, bundleId: id });
    const current: LayoutSummary = { dock: [], pages: [[app("a", "Notes"), app("b", "Maps")]] };
    const target: LayoutSummary = { dock: [], pages: [[app("a", "Notes")], [app("b", "Maps")]] };
    open({ plan: planOf({}, { preview: differences(2), layouts: { current, target } }) });
    await ready();
    expect(within(screen.getByRole("list", { name: "Changes" })).getAllByRole("listitem").length).toBeGreaterThan(0);
    expect(screen.getByText(/^Show details/).closest("details")!.open).toBe(false);
  });

  it.each([
    [1, "1 item from this snapshot is no longer on your iPhone, so it's left out.", 1],
    [31, "31 items from this snapshot are no longer on your iPhone, so they're left out.", 31],
  ])("%i left-out items", async (count, sentence, rows) => {
    const leftOut = Array.from({ length: count }, (_, index) => `Gone ${index}`);
    open({ plan: planOf({}, { leftOut, preview: differences(1) }) });
    await ready();
    const list = screen.getByRole("list", { name: "Left out" });
    expect(list.parentElement!.textContent).toContain(sentence);
    const items = within(list).getAllByRole("listitem");
    expect(items).toHaveLength(rows);
    if (count > 30) expect(items[30]!.textContent).toBe("…and 1 more");
  });

  it("names what a restore keeps, in its three lists, under one sentence", async () => {
    open({
      plan: planOf(
        { changes: { keepNewAtEnd: [], replaceWebClip: [] }, experimental: ["keepNewAtEnd", "replaceWebClip"] },
        { preview: differences(1), addedAtEnd: ["Podcasts"], replaced: ["A widget"], toLibrary: [] },
      ),
    });
    await ready();
    const callout = screen.getByText("Nothing added since this snapshot is lost.", { exact: false });
    expect(within(callout).getByRole("list", { name: "Added at the end" }).textContent).toBe("Podcasts");
    expect(within(callout).getByRole("list", { name: "Back in the old spot" }).textContent).toBe("A widget");
    expect(within(callout).queryByRole("list", { name: "To the App Library" })).toBeNull();
    expect(callout.textContent).toContain(" These go after your last page, starting a new page if needed:");
  });
});

describe("ReviewDialog: outcomes", () => {
  const DIFFERS = "The iPhone layout differs from the plan. Review the observed result.";
  // outcome, role and text of the message, differences listed
  it.each<[string, string, string, number]>([
    ["verified", "status", "Done. Your iPhone now matches this layout — checked by reading it back.", 0],
    ["outcomeUnknown", "alert", "We cannot yet confirm what changed. Reconnect to check the iPhone.", 0],
    ["mismatch", "alert", DIFFERS, 10],
    ["unchanged", "alert", DIFFERS, 10],
    ["somethingElse", "alert", DIFFERS, 10],
  ])("%s", async (outcome, role, text, listed) => {
    const withDifferences = outcome === "verified" || outcome === "outcomeUnknown" ? [] : differences(12);
    const { onClose } = open({ commit: () => Promise.resolve(resultOf(outcome, withDifferences)) });
    await ready();
    fireEvent.click(applyButton());
    expect((await screen.findByText(text)).getAttribute("role")).toBe(role);
    const list = screen.queryByRole("list", { name: "Differences from the plan" });
    expect(list ? within(list).getAllByRole("listitem").length : 0).toBe(listed);
    if (list) expect(list.firstChild!.textContent).toBe("Page 1 position 1: expected Notes, found Maps");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(onClose).toHaveBeenCalledWith(expect.objectContaining({ outcome }));
  });

  it("a difference with a side missing says nothing", async () => {
    const missing = [{ container: 0, index: 0, before: "Maps", after: null }];
    open({ commit: () => Promise.resolve(resultOf("mismatch", missing)) });
    await ready();
    fireEvent.click(applyButton());
    expect((await screen.findByRole("list", { name: "Differences from the plan" })).textContent).toBe(
      "Dock position 1: expected Maps, found nothing",
    );
  });
});

describe("ReviewDialog: closing", () => {
  type Reached = "preparing" | "ready" | "applying" | "done" | "error";
  async function reach(state: Reached) {
    const commitReply = pending<ApplyResult>();
    const prepares: Partial<Record<Reached, () => Promise<PlanPreview>>> = {
      preparing: () => new Promise(() => {}),
      error: () => Promise.reject({ code: "BUSY", message: "Busy." }),
    };
    const override = prepares[state];
    const opened = open({ commit: () => commitReply.promise, ...(override ? { prepare: override } : {}) });
    if (state === "ready" || state === "applying" || state === "done") await ready();
    if (state === "error") await screen.findByRole("alert");
    if (state === "applying" || state === "done") fireEvent.click(applyButton());
    if (state === "done") await act(async () => commitReply.resolve(resultOf("verified")));
    return opened;
  }

  // state, what Escape hands to onClose ("none": not called), what Cancel does
  it.each<[Reached, "nothing" | "result" | "none", "nothing" | "disabled" | "absent"]>([
    ["preparing", "nothing", "nothing"],
    ["ready", "nothing", "nothing"],
    ["error", "nothing", "nothing"],
    ["applying", "none", "disabled"],
    ["done", "result", "absent"],
  ])("in %s, Escape closes with %s and Cancel does %s", async (state, escape, cancel) => {
    const { onClose } = await reach(state);
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    if (escape === "none") expect(onClose).not.toHaveBeenCalled();
    else if (escape === "nothing") expect(onClose).toHaveBeenCalledWith();
    else expect(onClose).toHaveBeenCalledWith(expect.objectContaining({ outcome: "verified" }));

    onClose.mockClear();
    const button = screen.queryByRole("button", { name: "Cancel" });
    if (cancel === "absent") return expect(button).toBeNull();
    expect(button).toHaveProperty("disabled", cancel === "disabled");
    if (cancel === "nothing") {
      fireEvent.click(button!);
      expect(onClose).toHaveBeenCalledWith();
    }
  });

  it("the demo variant lists the draft's changes, calls nothing and cannot apply", () => {
    const { prepare, commit } = open({ demo: true, changes: moves(2) });
    expect(prepare).not.toHaveBeenCalled();
    expect(commit).not.toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Apply to iPhone" })).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByText("Demo layout — changes here do not affect an iPhone.").className).toBe("callout warn");
    expect(within(screen.getByRole("list", { name: "Changes" })).getAllByRole("listitem")).toHaveLength(2);
  });
});
