// How a cell names and draws an item without the phone's icon: its accessible label, the
// widget caption, and the generated tile of an app (a hue from its bundle id, its initials).
import type { UiItem } from "../model/draft";

export function cellLabel(item: UiItem): string {
  switch (item.kind) {
    case "folder": {
      const count = (item.pages ?? []).reduce((sum, page) => sum + page.length, 0);
      return `Folder ${item.name}, ${count} items`;
    }
    case "webclip":
      return `${item.name} (web shortcut)`;
    case "widget":
      return `${item.name}. Widgets stay where they are; moving them isn't supported yet.`;
    case "unknown":
      return `${item.name}. This item will be preserved. Editing it is not supported.`;
    case "app":
      return item.name;
  }
}

export function widgetCaption(item: UiItem): string {
  const [columns, rows] = item.span ?? [0, 0];
  const size = columns === 2 && rows === 2 ? "small" : columns === 4 && rows === 2 ? "medium" : "large";
  return `${item.stack ? "Smart Stack" : "Widget"} · ${size}`;
}

/** A hue in degrees, the same for the same text on every run. */
export function tileHue(text: string): number {
  let hue = 0;
  for (let at = 0; at < text.length; ++at) hue = (hue * 31 + text.charCodeAt(at)) % 360;
  return hue;
}

export function tileBackground(item: UiItem): string {
  const hue = tileHue(item.bundleId ?? item.name);
  return `linear-gradient(160deg, hsl(${hue} 62% 58%), hsl(${(hue + 30) % 360} 60% 44%))`;
}

export function initials(name: string): string {
  const words = name
    .replace(/[^\p{L}\p{N} ]/gu, " ")
    .trim()
    .split(/ +/)
    .filter((word) => word.length > 0);
  const first = words[0] ? [...words[0]][0]! : "?";
  const second = words[1] ? [...words[1]][0]! : "";
  return (first + second).toUpperCase();
}
