// A page folder inside the details pane: its name field, its folder pages as drop targets
// with three-column grids of cells, a zone for one more folder page, and Ungroup.
import { memo, useCallback, useEffect, useState, type KeyboardEvent } from "react";

import { useOutlined } from "../canvas/drag_view";
import { DropContainer } from "../canvas/DropContainer";
import { ItemCell } from "../canvas/ItemCell";
import type { EditorAction } from "../editor/editor_state";
import { FOLDER_NAME_MAX, isMovable, trimWhiteSpace, type GridLimits, type Page, type UiItem } from "../model/draft";

type Icons = Readonly<Record<string, string>>;

export interface FolderViewProps {
  folder: UiItem;
  /** The number of the page the folder is on, from 1. */
  pageNumber: number;
  limits: GridLimits;
  icons: Icons;
  selection: readonly string[];
  dispatch: (action: EditorAction) => void;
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
  const fresh = items.length === 0;
  return (
    <DropContainer
      target={{ kind: "folderPage", folderId: folder.id, page: index }}
      className={fresh ? "folder-page new-folder-page" : "folder-page"}
      label={fresh ? `${folder.name} new page` : `${folder.name} page ${index + 1}`}
      outlined={areaOutlined}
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
              onSelect={select}
            />
          ))}
        </div>
      )}
    </DropContainer>
  );
});

// The field shows the folder's name except while a new one is typed; once it is left, the
// name shows again, the new one when the rename was accepted.
function NameField({ folder, dispatch }: { folder: UiItem; dispatch: FolderViewProps["dispatch"] }) {
  const [typed, setTyped] = useState<string | null>(null);
  useEffect(() => setTyped(null), [folder.id, folder.name]);

  const commit = () => {
    const trimmed = trimWhiteSpace(typed ?? "");
    if (typed !== null && trimmed !== "" && trimmed !== folder.name) {
      dispatch({ type: "edit", op: { type: "renameFolder", folderId: folder.id, name: typed } });
    }
    setTyped(null);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter") event.currentTarget.blur();
    else if (event.key === "Escape") setTyped(null);
  };
  return (
    <label className="field">
      Folder name
      <input
        className="input"
        value={typed ?? folder.name}
        maxLength={FOLDER_NAME_MAX}
        onChange={(event) => setTyped(event.target.value)}
        onBlur={commit}
        onKeyDown={onKeyDown}
      />
    </label>
  );
}

export function FolderView({ folder, pageNumber, limits, icons, selection, dispatch }: FolderViewProps) {
  const target = { kind: "folder", folderId: folder.id } as const;
  const outlined = useOutlined(target);
  const select = useCallback((id: string, additive: boolean) => dispatch({ type: "select", id, additive }), [dispatch]);
  const pages = folder.pages ?? [];
  const shown = pages.length < limits.folderPages ? [...pages, []] : pages;
  return (
    <div className="folder-view">
      <NameField folder={folder} dispatch={dispatch} />
      <DropContainer target={target} element="div" className="folder-area" label={`${folder.name} folder`}>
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
      </DropContainer>
      <button
        className="btn"
        type="button"
        onClick={() => dispatch({ type: "edit", op: { type: "ungroupFolder", folderId: folder.id } })}
      >
        Ungroup folder
      </button>
      <p className="muted">
        Puts these apps on page {pageNumber} where the folder is. A folder also disappears by itself once it's empty.
      </p>
    </div>
  );
}
