// The summary of the largest layout the phone allows, shaped as the backend's benchmarks
// build it: a full Dock of 4 apps and 15 pages of 23 apps and a folder of 15 pages of 9
// apps, 2,374 apps in all.
import type { LayoutItem, LayoutSummary } from "../../backend";

const PAGES = 15;
const PAGE_APPS = 23;
const DOCK_APPS = 4;
const FOLDER_PAGES = 15;
const FOLDER_PAGE_APPS = 9;

export function largestSummary(): LayoutSummary {
  let next = 0;
  const app = (id: string): LayoutItem => {
    const n = next++;
    return { id, kind: "app", name: `App ${n}`, bundleId: `com.example.app${n}` };
  };
  const dock = Array.from({ length: DOCK_APPS }, (_, i) => app(`0.${i}`));
  const pages = Array.from({ length: PAGES }, (_, p) => {
    const items: LayoutItem[] = Array.from({ length: PAGE_APPS }, (_, i) => app(`${p + 1}.${i}`));
    const folder = `${p + 1}.${PAGE_APPS}`;
    items.push({
      id: folder,
      kind: "folder",
      name: `Folder ${p}`,
      bundleId: null,
      folderPages: Array.from({ length: FOLDER_PAGES }, (_, f) =>
        Array.from({ length: FOLDER_PAGE_APPS }, (_, j) => app(`${folder}.${f}.${j}`)),
      ),
    });
    return items;
  });
  return { dock, pages };
}
