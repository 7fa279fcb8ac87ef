import { describe, expect, it } from "vitest";

import type { NoticeGroup } from "../../build/notices";
import { groupTitle, matchingGroups } from "./notices_search";

const pkg = (name: string, version = "1.0.0", license = "MIT") => ({ name, version, license, repository: "" });
const groups: NoticeGroup[] = [
  { packages: [pkg("react"), pkg("react-dom")], text: "Copyright Meta" },
  { packages: [pkg("scheduler", "0.26.0")], text: "Permission is hereby granted" },
  { packages: [pkg("@dnd-kit/core", "6.3.1", "Apache-2.0")], text: "Apache License" },
];

describe("matchingGroups", () => {
  it.each([
    ["an empty search lists all, in order", "", [0, 1, 2]],
    ["spaces alone list all", "   ", [0, 1, 2]],
    ["capitals match any case", "REACT", [0]],
    ["a part of a later package's name", "-dom", [0]],
    ["a scoped name", "DND", [2]],
    ["text only in a notice lists nothing", "hereby", []],
    ["a licence value lists nothing", "apache", []],
    ["a version lists nothing", "0.26", []],
  ])("%s", (_what, search, expected) => {
    expect(matchingGroups(groups, search)).toEqual(expected.map((i) => groups[i]));
  });
});

describe("groupTitle", () => {
  it("names each package with its version", () => {
    expect(groupTitle(groups[0]!)).toBe("react 1.0.0, react-dom 1.0.0");
  });
});
