// Which notice groups a search lists: those with a package whose name contains the text,
// in any letter case. Versions, licence values and notice texts are not searched.
import type { NoticeGroup } from "../../build/notices";

export function matchingGroups(groups: readonly NoticeGroup[], search: string): readonly NoticeGroup[] {
  const wanted = search.trim().toLowerCase();
  if (wanted === "") return groups;
  return groups.filter((group) => group.packages.some((pkg) => pkg.name.toLowerCase().includes(wanted)));
}

// One group's summary line: "name version" joined by ", ".
export function groupTitle(group: NoticeGroup): string {
  return group.packages.map((pkg) => `${pkg.name} ${pkg.version}`).join(", ");
}
