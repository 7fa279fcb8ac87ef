// A page folder inside the details pane: its name field, its folder pages as drop targets
// with three-column grids of cells, a zone for one more folder page, and Ungroup.
import { memo, useEffect, useState, type KeyboardEvent } from "react";

import { useDragView, useDropTarget } from "../canvas/drag_view";
import { folderPageTarget, folderTarget, itemTarget } from "../canvas/drop_rules";
import { ItemCell } from "../canvas/ItemCell";
import { FOLDER_NAME_MAX, isMovable, trimWhiteSpace, type GridLimits, type Page, type UiItem } from "../model/draft";
import type { EditOp } from "../model/edits";

type Icons = Readonly<Record<string, string>>;

export interface FolderViewProps {
  folder: UiItem;
  /** The number of the page the folder is on, from 1. */
  pageNumber: number;
  limits: GridLimits;
  icons: Icons;
  selection: readonly string[];
  edit: (op: EditOp) => boolean;
  select: (id: string, additive: boolean) => void;
  /** Nothing inspected or selected any more. */
  clearInspection: () => void;
}

interface FolderPageProps {
  folder: UiItem;
  items: Page;
  index: number;
  areaOutlined: boolean;
  icons: Icons;
  selection: readonly string[];
  select: (id: string, additive: boolean) => void;
}

const FolderPage = memo(function FolderPage(props: FolderPageProps) {
  const { folder, items, index, areaOutlined, icons, selection, select } = props;
  const { setNodeRef, outlined } = useDropTarget(folderPageTarget(folder.id, index));
  const drag = useDragView();
  const fresh = items.length === 0;
  const classes = ["folder-page"];
  if (fresh) classes.push("new-folder-page");
  if (outlined || areaOutlined) classes.push("outlined");
  return (
    <section
      ref={setNodeRef}
      className={classes.join(" ")}
      aria-label={fresh ? `${folder.name} new page` : `${folder.name} page ${index + 1}`}
    >
      {fresh ? (
        <p className="muted">Drop here to start folder page {index + 1}.</p>
      ) : (
        <div className="folder-grid">
          {items.map((item) => (
            <ItemCell
              key={item.id}
              item={item}
              icons={icons}
              movable={isMovable(item)}
              selected={selection.includes(item.id)}
              highlighted={false}
              dragging={drag.dragged.has(item.id)}
              zone={drag.hover?.targetId === itemTarget(item.id) ? drag.hover.zone : null}
              onSelect={select}
            />
          ))}
        </div>
      )}
    </section>
  );
});

function NameField({ folder, edit }: { folder: UiItem; edit: (op: EditOp) => boolean }) {
  const [text, setText] = useState(folder.name);
  useEffect(() => setText(folder.name), [folder.id, folder.name]);

  const commit = () => {
    const trimmed = trimWhiteSpace(text);
    if (trimmed === "" || trimmed === folder.name || !edit({ type: "renameFolder", folderId: folder.id, name: text })) {
      setText(folder.name);
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") event.currentTarget.blur();
    else if (event.key === "Escape") setText(folder.name);
  };
  return (
    <label className="field">
      Folder name
      <input
        className="input"
        value={text}
        maxLength={FOLDER_NAME_MAX}
        onChange={(event) => setText(event.target.value)}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
    </label>
  );
}

export function FolderView({ folder, pageNumber, limits, icons, selection, edit, select, clearInspection }: FolderViewProps) {
  const { setNodeRef, outlined } = useDropTarget(folderTarget(folder.id));
  const pages = folder.pages ?? [];
  const shown = pages.length < limits.folderPages ? [...pages, []] : pages;
  return (
    <div className="folder-view">
      <NameField folder={folder} edit={edit} />
      <div ref={setNodeRef} className={outlined ? "folder-area outlined" : "folder-area"} aria-label={`${folder.name} folder`}>
        <p className="muted">
          Drag icons to rearrange them or move them between folder pages. Drag one out onto any page, or drop icons here
          to add them.
        </p>
        {shown.map((items, index) => (
          <FolderPage
            key={index}
            folder={folder}
            items={items}
            index={index}
            areaOutlined={outlined}
            icons={icons}
            selection={selection}
            select={select}
          />
        ))}
      </div>
      <button
        className="btn"
        type="button"
        onClick={() => {
          if (edit({ type: "ungroupFolder", folderId: folder.id })) clearInspection();
        }}
      >
        Ungroup folder
      </button>
      <p className="muted">
        Puts these apps on page {pageNumber} where the folder is. A folder also disappears by itself once it's empty.
      </p>
    </div>
  );
}
