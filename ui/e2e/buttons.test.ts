// Every kind of button keeps a readable label in every state, in both themes: the label's
// colour against the colour actually behind it, as the browser computes them from the built
// stylesheet, has a contrast of at least 4.5:1.
import type { Browser, Locator, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { PageHost, launchBrowser } from "./support/page_host";

const VARIANTS = ["", "primary", "ghost", "danger", "danger-solid", "small", "primary small", "danger small"];
const STATES = ["rest", "hover", "focus", "active", "disabled", "disabled hover"] as const;
type State = (typeof STATES)[number];

type Rgba = [number, number, number, number];

// The colours a label is drawn with: its text, then each background from the button outwards,
// and each element's opacity along the same path.
interface Painted {
  text: string;
  layers: { background: string; opacity: string }[];
}

function parseColour(text: string): Rgba {
  const parts = text.match(/[\d.]+/g)?.map(Number);
  if (!parts || parts.length < 3) throw new Error(`unreadable colour ${text}`);
  return [parts[0]!, parts[1]!, parts[2]!, parts[3] ?? 1];
}

function over(top: Rgba, below: Rgba): Rgba {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i]! * a + below[i]! * (1 - a)).concat(1) as Rgba;
}

function luminance([r, g, b]: Rgba): number {
  const linear = (v: number) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

const WHITE: Rgba = [255, 255, 255, 1];

// The label's contrast as drawn: each background composed over the ones outside it, and an
// element's opacity fading both the label and the colour behind it into its parent's ground.
function drawnContrast({ text, layers }: Painted): number {
  // grounds[i]: what is drawn at layer i, every background from the page in to it composed.
  const grounds: Rgba[] = [];
  let ground = WHITE;
  for (let at = layers.length - 1; at >= 0; at--) {
    ground = over(parseColour(layers[at]!.background), ground);
    grounds[at] = ground;
  }
  let back = grounds[0]!;
  let label = over(parseColour(text), back);
  layers.forEach((layer, at) => {
    const opacity = Number(layer.opacity);
    if (opacity >= 1) return;
    const parent = grounds[at + 1] ?? WHITE;
    label = over([label[0], label[1], label[2], opacity], parent);
    back = over([back[0], back[1], back[2], opacity], parent);
  });
  const [light, dark] = [luminance(label), luminance(back)].sort((x, y) => y - x) as [number, number];
  return (light + 0.05) / (dark + 0.05);
}

function painted(button: Locator): Promise<Painted> {
  return button.evaluate((element) => {
    const layers: { background: string; opacity: string }[] = [];
    for (let node: Element | null = element; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      layers.push({ background: style.backgroundColor, opacity: style.opacity });
    }
    return { text: getComputedStyle(element).color, layers };
  });
}

async function enter(page: Page, button: Locator, state: State): Promise<void> {
  await page.mouse.move(0, 0);
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await button.evaluate((element, off) => ((element as HTMLButtonElement).disabled = off), state.startsWith("disabled"));
  if (state === "hover" || state === "disabled hover") await button.hover({ force: true });
  if (state === "focus") await button.focus();
  if (state === "active") {
    await button.hover();
    await page.mouse.down();
  }
}

let browser: Browser;
let host: PageHost;
beforeAll(async () => {
  browser = await launchBrowser();
  host = await PageHost.start();
});
afterAll(async () => {
  await host.close();
  await browser.close();
});

describe.each(["light", "dark"] as const)("buttons in the %s theme", (theme) => {
  it("keep a label of at least 4.5:1 against their background in every state", async () => {
    const page = await host.openPage(browser);
    try {
      await page.emulateMedia({ colorScheme: theme, reducedMotion: "reduce" });
      await page.getByRole("button", { name: "Explore the demo" }).waitFor();
      // Beside the page's own buttons, on the page's own background, one of each kind.
      await page.evaluate((variants) => {
        const row = document.createElement("div");
        row.id = "button-kinds";
        for (const variant of variants) {
          const button = document.createElement("button");
          button.className = `btn ${variant}`.trim();
          button.type = "button";
          button.textContent = `Kind ${variant || "plain"}`;
          row.append(button);
        }
        document.body.prepend(row);
      }, VARIANTS);

      const failures: string[] = [];
      for (const variant of VARIANTS) {
        const button = page.locator("#button-kinds").getByRole("button", { name: `Kind ${variant || "plain"}`, exact: true });
        for (const state of STATES) {
          await enter(page, button, state);
          const ratio = drawnContrast(await painted(button));
          if (state === "active") await page.mouse.up();
          if (ratio < 4.5) failures.push(`${variant || "plain"} ${state}: ${ratio.toFixed(2)}`);
        }
      }
      expect(failures).toEqual([]);
    } finally {
      await page.close();
    }
  });
});
