// The draft drawn as the phone shows it: the pages side by side with their grids, the zone
// for a new page, the Dock, and the apps the draft took off the Home Screen.
import { memo, useMemo } from "react";

import { isMovable, pageUsage, placeOnGrid, type GridLimits, type Page, type UiLayout } from "../model/draft";
import { counted } from "../ui/counted";
import { DropContainer } from "./DropContainer";
import { ItemCell } from "./ItemCell";

// Pages are drawn four cells wide, as the phone draws them.
const PAGE_COLUMNS = 4;

type Icons = Readonly<Record<string, string>>;

export interface HomeScreenCanvasProps {
  layout: UiLayout;
  limits: GridLimits;
  icons: Icons;
  selection: readonly string[];
  highlightId: string | null;
  /** The read's observation time, in real mode with a ready read. */
  readAt?: string | undefined;
  onSelect: (id: string, additive: boolean) => void;
  onOpen: (id: string) => void;
  onMovePage: (from: number, to: number) => void;
}

interface CellsProps {
  items: Page;
  places: readonly (readonly [number, number])[] | null;
  icons: Icons;
  selected: ReadonlySet<string>;
  highlightId: string | null;
  onSelect: (id: string, additive: boolean) => void;
  onOpen: (id: string) => void;
}

function Cells({ items, places, icons, selected, highlightId, onSelect, onOpen }: CellsProps) {
  return items.map((item, at) => (
    <ItemCell
      key={item.id}
      item={item}
      place={places?.[at]}
      icons={icons}
      movable={isMovable(item)}
      selected={selected.has(item.id)}
      highlighted={item.id === highlightId}
      onSelect={onSelect}
      onOpen={onOpen}
    />
  ));
}

interface PageViewProps extends Omit<CellsProps, "items" | "places"> {
  items: Page;
  index: number;
  count: number;
  limits: GridLimits;
  onMovePage: (from: number, to: number) => void;
}

// A page draws again only when its items, its place among the pages or the selection and
// highlight change: an edit draws the pages it changes.
const PageView = memo(function PageView({ items, index, count, limits, onMovePage, ...cells }: PageViewProps) {
  const number = index + 1;
  const usage = pageUsage(items);
  const places = usage > items.length ? placeOnGrid(items, PAGE_COLUMNS) : null;
  return (
    <DropContainer target={{ kind: "page", index }} className="page" label={`Page ${number}`}>
      <header className="page-head">
        <button
          className="btn ghost small"
          type="button"
          aria-label={`Move page ${number} earlier`}
          data-tip="Move this page earlier"
          disabled={index === 0}
          onClick={() => onMovePage(index, index - 1)}
        >
          ‹
        </button>
        <span className="page-title">Page {number}</span>
        <button
          className="btn ghost small"
          type="button"
          aria-label={`Move page ${number} later`}
          data-tip="Move this page later"
          disabled={index === count - 1}
          onClick={() => onMovePage(index, index + 1)}
        >
          ›
        </button>
        <span className="usage muted" data-tip="Spaces used on this page. A widget takes several.">
          {usage}/{limits.page}
        </span>
      </header>
      <div className="grid" style={{ gridTemplateRows: `repeat(${limits.rows}, var(--cell-h))` }}>
        <Cells items={items} places={places} {...cells} />
      </div>
    </DropContainer>
  );
});

const NewPageZone = memo(function NewPageZone({ index }: { index: number }) {
  return (
    <DropContainer target={{ kind: "page", index }} className="page new-page" label="New page">
      <strong>New page</strong>
      <p>Drop icons here to start page {index + 1}.</p>
      <p className="muted">A page disappears when its last icon is moved off.</p>
    </DropContainer>
  );
});

export function HomeScreenCanvas(props: HomeScreenCanvasProps) {
  const { layout, limits, icons, selection, highlightId, readAt, onSelect, onOpen, onMovePage } = props;
  const selected = useMemo(() => new Set(selection), [selection]);
  const cells = { icons, selected, highlightId, onSelect, onOpen };
  const removed = layout.removed ?? [];
  const count = layout.pages.length;
  const readTime = readAt === undefined ? "" : ` · read ${new Date(readAt).toLocaleTimeString()}`;
  return (
    <div className="canvas" aria-label="Home Screen">
      <h2>Home Screen</h2>
      <p className="muted">
        {counted(count, "page")} · drag icons between pages · drop onto an icon to make a folder{readTime}
      </p>
      <div className="pages">
        {layout.pages.map((items, index) => (
          <PageView
            key={index}
            items={items}
            index={index}
            count={count}
            limits={limits}
            onMovePage={onMovePage}
            {...cells}
          />
        ))}
        <NewPageZone index={count} />
      </div>
      <section className="dock" aria-label="Dock">
        <p className="muted">
          Dock · {layout.dock.length}/{limits.dock} · drag in, out or to reorder · full? drop onto an icon to swap
        </p>
        <DropContainer target={null} name="dock" element="div" className="dock-row">
          <Cells items={layout.dock} places={null} {...cells} />
        </DropContainer>
      </section>
      {removed.length > 0 && (
        <p className="removed">
          Removed from Home Screen in this draft: {removed.map((item) => item.name).join(", ")}. They stay installed in
          the App Library. Use Undo to put one back.
        </p>
      )}
    </div>
  );
}
