// One item as the phone shows it: `ItemTile` draws the icon (a folder's small icons, a
// widget's hatched block, the phone's image or a generated tile), and `ItemCell` makes it a
// cell of the canvas, the Dock or a folder view: selectable, draggable and a drop target.
//
// A cell listens to the running drag for itself only (whether it is dragged, its zone), so a
// move of the pointer draws again the cells it leaves and enters and no others; the drag
// starts from its press through the editor's one drag source.
import { memo, useContext, type CSSProperties, type KeyboardEvent, type MouseEvent } from "react";

import type { UiItem } from "../model/draft";
import { cellLabel, initials, tileBackground, widgetCaption } from "./cell_text";
import { DragSourceContext, useCellDrag } from "./drag_view";

type Icons = Readonly<Record<string, string>>;

const FOLDER_PREVIEW = 9;

function MiniIcon({ item, icons }: { item: UiItem; icons: Icons }) {
  const image = item.bundleId === undefined ? undefined : icons[item.bundleId];
  if (image) return <img className="mini" src={image} alt="" />;
  if (item.kind === "app" || item.kind === "webclip") {
    return <span className="mini" style={{ background: tileBackground(item) }} />;
  }
  return <span className="mini blank" />;
}

export const ItemTile = memo(function ItemTile({ item, icons }: { item: UiItem; icons: Icons }) {
  const image = icons[(item.kind === "widget" ? item.appId : item.bundleId) ?? ""];
  switch (item.kind) {
    case "folder":
      return (
        <span className="tile folder" aria-hidden="true">
          {(item.pages?.[0] ?? []).slice(0, FOLDER_PREVIEW).map((child) => (
            <MiniIcon key={child.id} item={child} icons={icons} />
          ))}
        </span>
      );
    case "widget":
      return (
        <span className="tile hatched widget" aria-hidden="true">
          {image && <img src={image} alt="" />}
          <span className="caption">{widgetCaption(item)}</span>
        </span>
      );
    case "unknown":
      return (
        <span className="tile hatched" aria-hidden="true">
          {image ? <img src={image} alt="" /> : "?"}
        </span>
      );
    default:
      return image ? (
        <img className="tile" src={image} alt="" aria-hidden="true" />
      ) : (
        <span className="tile generated" style={{ background: tileBackground(item) }} aria-hidden="true">
          {initials(item.name)}
        </span>
      );
  }
});

const CellFace = memo(function CellFace({ item, icons }: { item: UiItem; icons: Icons }) {
  return (
    <>
      <ItemTile item={item} icons={icons} />
      <span className="name" data-tip={item.name}>
        {item.name}
      </span>
    </>
  );
});

export interface ItemCellProps {
  item: UiItem;
  /** Column and row on the page grid, when cells do not simply flow. */
  place?: readonly [number, number] | undefined;
  icons: Icons;
  movable: boolean;
  selected: boolean;
  highlighted: boolean;
  onSelect: (id: string, additive: boolean) => void;
  /** None in the folder view, where a double-click does nothing. */
  onOpen?: ((id: string) => void) | undefined;
}

export const ItemCell = memo(function ItemCell(props: ItemCellProps) {
  const { item, place, icons, movable, selected, highlighted, onSelect, onOpen } = props;
  const source = useContext(DragSourceContext);
  const { dragging, zone } = useCellDrag(item.id);

  const onClick = (event: MouseEvent) => onSelect(item.id, event.ctrlKey || event.metaKey);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    onSelect(item.id, event.ctrlKey || event.metaKey);
  };

  const [columns, rows] = item.kind === "folder" ? [1, 1] : (item.span ?? [1, 1]);
  const style: CSSProperties | undefined = place && {
    gridColumn: `${place[0] + 1} / span ${columns}`,
    gridRow: `${place[1] + 1} / span ${rows}`,
  };
  const classes = ["cell", `span-${columns}x${rows}`];
  if (!movable) classes.push("locked");
  if (selected) classes.push("selected");
  if (dragging) classes.push("dragging");
  if (highlighted) classes.push("highlight");
  if (zone) classes.push(`zone-${zone}`);

  return (
    <div
      role="button"
      tabIndex={0}
      aria-roledescription="draggable"
      aria-describedby={source.describedBy}
      className={classes.join(" ")}
      style={style}
      data-item={item.id}
      aria-label={cellLabel(item)}
      aria-pressed={selected}
      onPointerDown={movable ? (event) => source.press(event, item.id) : undefined}
      onClick={onClick}
      onDoubleClick={onOpen && (() => onOpen(item.id))}
      onKeyDown={onKeyDown}
    >
      <CellFace item={item} icons={icons} />
    </div>
  );
});
