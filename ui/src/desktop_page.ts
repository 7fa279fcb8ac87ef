// The page is a desktop program's window, not a web page: the web view's own keys (select
// all, find, reload, caret browsing, history) do nothing outside the text fields, and
// nothing of the page can be dragged out as text, a link or a picture. The editor's drags
// are pointer events of their own and are not affected.
export interface BrowserKeyPress {
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly altKey: boolean;
}

const TEXT_INPUT_TYPES = new Set(["text", "search", "email", "password", "url", "tel", "number"]);

function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement) return true;
  return target instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(target.type);
}

/** Whether a key would run one of the web view's own commands: a function key, Alt with an
 * arrow or Home (history), and outside a text field a character with Ctrl or Command other
 * than copy. Enter, Space, Tab, Escape and the arrows alone stay the page's, and a text
 * field keeps its editing keys. */
export function isBrowserKey(press: BrowserKeyPress, inTextField: boolean): boolean {
  if (/^F\d{1,2}$/.test(press.key)) return true;
  if (press.altKey && (press.key === "ArrowLeft" || press.key === "ArrowRight" || press.key === "Home")) return true;
  const command = press.ctrlKey || press.metaKey;
  return !inTextField && command && press.key.length === 1 && press.key.toLowerCase() !== "c";
}

/** Turns the web view's own keys and drags off for the page's life. */
export function installDesktopPage(target: Window): void {
  target.addEventListener("keydown", (event) => {
    if (isBrowserKey(event, isTextField(event.target))) event.preventDefault();
  });
  target.addEventListener("dragstart", (event) => event.preventDefault(), { capture: true });
}
