// A short text form of drafts for tests: "a b | c [Games: d e / f] w2x2 ! g".
//   |            separates the Dock (first) from each page; an empty part is an empty page
//   ! ...        the removed list, after everything else
//   a            an app whose id, name and bundle id are "a"
//   @a           a web clip;  ?a  an unknown item;  w2x2, w4x4b  a widget of that span
//   [Games: d e / f]    a folder "Games" (its id too) with the folder pages [d e] and [f]
//   [new:1=Games: d]    a folder whose id differs from its name
// The kind of an item shows in its id, so printing gives the same text back.
import type { Page, UiItem, UiLayout } from "../draft";

function leaf(id: string): UiItem {
  const widget = /^w(\d+)x(\d+)/.exec(id);
  if (widget) return { id, kind: "widget", name: "Widget", span: [Number(widget[1]), Number(widget[2])] };
  if (id.startsWith("@")) return { id, kind: "webclip", name: id, bundleId: id };
  if (id.startsWith("?")) return { id, kind: "unknown", name: id };
  return { id, kind: "app", name: id, bundleId: id };
}

function folder(body: string): UiItem {
  const colon = body.search(/:(\s|$)/);
  if (colon < 0) throw new Error(`folder without a name: [${body}]`);
  const header = body.slice(0, colon);
  const equals = header.indexOf("=");
  const id = equals < 0 ? header : header.slice(0, equals);
  const name = equals < 0 ? header : header.slice(equals + 1);
  const rest = body.slice(colon + 1).trim();
  const pages = rest === "" ? [] : rest.split("/").map((page) => items(page));
  return { id, kind: "folder", name, pages };
}

function items(text: string): UiItem[] {
  const out: UiItem[] = [];
  let at = 0;
  while (at < text.length) {
    if (/\s/.test(text[at]!)) {
      ++at;
    } else if (text[at] === "[") {
      const end = text.indexOf("]", at);
      if (end < 0) throw new Error(`unclosed folder in "${text}"`);
      out.push(folder(text.slice(at + 1, end)));
      at = end + 1;
    } else {
      const end = text.slice(at).search(/[\s[]/);
      const token = end < 0 ? text.slice(at) : text.slice(at, at + end);
      out.push(leaf(token));
      at += token.length;
    }
  }
  return out;
}

// Splits on "|" outside folder brackets.
function containers(text: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let at = 0; at < text.length; ++at) {
    if (text[at] === "[") ++depth;
    else if (text[at] === "]") --depth;
    else if (text[at] === "|" && depth === 0) {
      parts.push(text.slice(start, at));
      start = at + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

export function parseDraft(text: string): UiLayout {
  const bang = text.lastIndexOf("!");
  const main = bang < 0 ? text : text.slice(0, bang);
  const [dock = "", ...pages] = containers(main);
  const layout: UiLayout = { dock: items(dock), pages: pages.map(items) };
  return bang < 0 ? layout : { ...layout, removed: items(text.slice(bang + 1)) };
}

function printItems(page: Page): string {
  return page
    .map((item) => {
      if (item.kind !== "folder") return item.id;
      const header = item.id === item.name ? item.id : `${item.id}=${item.name}`;
      const pages = (item.pages ?? []).map(printItems).join(" / ");
      return pages === "" ? `[${header}:]` : `[${header}: ${pages}]`;
    })
    .join(" ");
}

export function printDraft(layout: UiLayout): string {
  const main = [layout.dock, ...layout.pages].map(printItems).join(" | ");
  const removed = layout.removed && layout.removed.length > 0 ? ` ! ${printItems(layout.removed)}` : "";
  return (main + removed).replace(/ {2,}/g, " ").trim();
}
