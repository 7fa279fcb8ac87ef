import { describe, expect, it } from "vitest";

import { parseDraft } from "../model/testing/draftText";
import { footerForm, selectItem } from "./editor_rules";

describe("selectItem", () => {
  const layout = parseDraft("d | a b [F: x y] | c");
  it.each<[string, string[], string | null, string, boolean, string[], string | null]>([
    ["a plain click selects it alone", ["a", "b"], "a", "c", false, ["c"], "c"],
    ["Ctrl adds it", ["a"], "a", "b", true, ["a", "b"], "b"],
    ["Ctrl on a selected item takes it out, and the one left is inspected", ["a", "b"], "b", "a", true, ["b"], "b"],
    ["Ctrl on the only selected item takes it out and inspects it", ["a"], "a", "a", true, [], "a"],
    ["Ctrl taking one of three out inspects it", ["a", "b", "c"], "c", "a", true, ["b", "c"], "a"],
    ["an item of the inspected folder keeps the folder inspected", ["F"], "F", "x", false, ["x"], "F"],
    ["an item elsewhere inspects it", ["F"], "F", "c", false, ["c"], "c"],
    ["the folder view's item while an app is inspected", ["a"], "a", "y", false, ["y"], "y"],
    ["an inspected id that vanished counts as none", ["gone"], "gone", "a", false, ["a"], "a"],
  ])("%s", (_name, selection, inspectedId, id, additive, nextSelection, nextInspected) => {
    expect(selectItem(layout, { selection, inspectedId }, id, additive)).toEqual({
      selection: nextSelection,
      inspectedId: nextInspected,
    });
  });
});

describe("footerForm", () => {
  it.each([
    [0, 0, { form: "none", text: "No draft changes" }],
    [1, 0, { form: "changes", text: "1 draft change · Not applied to iPhone" }],
    [3, 2, { form: "changes", text: "3 draft changes · Not applied to iPhone" }],
    [0, 1, { form: "checked", text: "1 app checked for deletion · No layout changes", deleteLabel: "Delete 1 app…" }],
    [0, 4, { form: "checked", text: "4 apps checked for deletion · No layout changes", deleteLabel: "Delete 4 apps…" }],
  ])("%d changes, %d checked", (changes, checked, form) => {
    expect(footerForm(changes, checked)).toEqual(form);
  });
});
