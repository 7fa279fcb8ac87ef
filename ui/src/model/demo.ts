// The built-in Home Screen for trying the editor without a phone: made-up apps on a full
// Dock and four pages, with folders of one and two pages, a widget, an unrecognised item,
// an app placed twice and a very long name. The same layout, ids included, every time.
import type { Page, UiItem, UiLayout } from "./draft";

export const DEMO_APP_NAMES: readonly string[] = [
  "Notes Plus", "Weatherly", "Pocket Maps", "Daybook", "Snapline", "Tunebox", "Stride",
  "Ledger", "Pixel Lab", "Chatter", "Bookshelf", "Recipe Box", "Transit Now", "Focus Timer",
  "Sketchpad", "Wallet Pal", "Podwave", "Garden Log", "Star Gazer", "Habit Loop", "Quick Scan",
  "Mail Hub", "An Extremely Long Application Name", "Cloud Drive", "Calc Pro", "Tide Tables",
  "Bird Song", "Trail Finder", "Langua", "Metronome", "Flashcards", "Budget Bee", "Photo Frame",
  "Ride Share", "Pet Diary", "Sleep Well", "Code Notes", "Voice Memo X", "Movie Night",
  "Sudoku Daily", "Word Puzzle", "Chess Club", "Fit Track", "Water Log", "Plant ID",
  "Translator", "QR Maker", "Night Sky", "Surf Report", "Parking Spot", "Grocery List",
  "Package Track", "Weather Radar", "News Brief", "Comic Reader", "Coffee Finder", "Bike Map",
  "Meditate", "Journal", "Remote Pad", "Scanner Pro", "Flight Board", "Hotel Stay",
];

// Folder pages of the demo hold 9 apps, whatever the limits.
const DEMO_FOLDER_PAGE = 9;

function demoBundleId(name: string): string {
  return `com.example.${name.toLowerCase().replace(/[^a-z]+/g, "")}`;
}

export function buildDemoLayout(): UiLayout {
  let next = 0;
  const makeApp = (name: string): UiItem => ({
    id: `demo.${next++}`,
    kind: "app",
    name,
    bundleId: demoBundleId(name),
  });
  const apps = DEMO_APP_NAMES.map(makeApp);
  const widget: UiItem = {
    id: `demo.w${next++}`,
    kind: "widget",
    name: "Calendar widget",
    span: [2, 2],
  };
  const unknown: UiItem = {
    id: `demo.u${next++}`,
    kind: "unknown",
    name: "Unrecognized item (preserved)",
  };

  let handedOut = 0;
  const take = (count: number) => apps.slice(handedOut, (handedOut += count));
  const folder = (name: string, count: number): UiItem => {
    const members = take(count);
    const pages: Page[] = [];
    for (let at = 0; at < members.length; at += DEMO_FOLDER_PAGE) {
      pages.push(members.slice(at, at + DEMO_FOLDER_PAGE));
    }
    return { id: `demo.f${next++}`, kind: "folder", name, pages };
  };
  const secondCopy = (): UiItem => {
    const copy = makeApp(DEMO_APP_NAMES[0]!);
    return { ...copy, id: `demo.dup${next++}` };
  };

  const dock = take(4);
  const page1 = [...take(10), folder("Utilities", 6), folder("Travel", 11), widget];
  const page2 = [...take(12), folder("Games", 4), secondCopy()];
  const page3 = [...take(8), unknown, folder("Reading", 3)];
  const page4 = take(apps.length - handedOut);
  return { dock, pages: [page1, page2, page3, page4].filter((page) => page.length > 0) };
}
