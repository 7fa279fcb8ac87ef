// The details pane: what is selected or inspected, and the controls that move, group,
// remove or check it. Every change is an action dispatched to the editor.
import { memo, useMemo, type ChangeEvent } from "react";

import type { EditorAction } from "../editor/editor_state";
import { findItem, type GridLimits, type UiLayout } from "../model/draft";
import { counted } from "../ui/counted";
import { FolderView } from "./FolderView";
import { inspect, kindLine, sections, type Inspection } from "./inspector_rules";
import { folderEntries } from "./sidebar_rules";

type Icons = Readonly<Record<string, string>>;

export interface InspectorActions {
  dispatch: (action: EditorAction) => void;
  toggleCheck: (bundleId: string) => void;
}

export interface InspectorProps {
  layout: UiLayout;
  limits: GridLimits;
  icons: Icons;
  selection: readonly string[];
  inspectedId: string | null;
  deleteSet: readonly string[];
  deletable: ReadonlySet<string>;
  actions: InspectorActions;
}

const WEB_CLIP_NOTE = (
  <p className="note">
    This is a web shortcut: a website added from Safari with <b>Share › Add to Home Screen</b>, not an app from the App
    Store. Web shortcuts don't go to the App Library, and iOS puts them back when they're removed from a computer, so
    there's no Remove or Delete option here. You can move it or put it in a folder.
    <br />
    <br />
    To delete it, do it on your iPhone: touch and hold the icon, then tap <b>Delete Bookmark</b>.
  </p>
);
const PRESERVED_NOTE = <p className="note">This item will be preserved. Editing it is not supported.</p>;
const DOCK_NOTE = (
  <p className="note">
    Drag Dock icons left or right to reorder, or onto a page to take them out of the Dock. When the Dock is full, drop a
    page icon onto a Dock icon to swap them.
  </p>
);

function Intro() {
  return (
    <div className="inspector-intro">
      <p>Select an icon or folder. Ctrl-click to select several, then drag them together.</p>
      <h3>Making folders</h3>
      <ul>
        <li>Drag one icon onto the middle of another, then name the folder.</li>
        <li>
          Or select icons (Ctrl-click for several) and click <b>New folder…</b> here.
        </li>
        <li>Drop more icons onto a folder to add them.</li>
      </ul>
    </div>
  );
}

function ItemDetails(props: InspectorProps & { view: Inspection; showFolderView: boolean }) {
  const { layout, limits, icons, selection, actions, view, showFolderView } = props;
  const { item, location } = view.inspected!;
  const parent = location.folderId === undefined ? undefined : findItem(layout, location.folderId)?.item;
  return (
    <div className="inspector-item">
      <h3>{item.name}</h3>
      <p className="muted">{kindLine(layout, view.inspected!)}</p>
      {parent && (
        <button className="link" type="button" onClick={() => actions.dispatch({ type: "open", id: parent.id })}>
          ‹ Open folder “{parent.name}”
        </button>
      )}
      {item.bundleId !== undefined && (
        <details>
          <summary>Details</summary>
          <code>{item.bundleId}</code>
        </details>
      )}
      {item.kind === "webclip" && WEB_CLIP_NOTE}
      {(item.kind === "widget" || item.kind === "unknown") && PRESERVED_NOTE}
      {location.area === "dock" && DOCK_NOTE}
      {showFolderView && (
        <FolderView
          folder={item}
          pageNumber={location.page + 1}
          limits={limits}
          icons={icons}
          selection={selection}
          dispatch={actions.dispatch}
        />
      )}
    </div>
  );
}

function MoveSection({ layout, view, actions }: InspectorProps & { view: Inspection }) {
  const ids = view.movable;
  const moving = new Set(ids);
  const folders = folderEntries(layout).filter((folder) => !moving.has(folder.id));
  const pages = layout.pages.length;
  // Each choice runs once; the list goes back to its placeholder.
  const choose = (run: (value: string) => void) => (event: ChangeEvent<HTMLSelectElement>) => {
    const { value } = event.target;
    event.target.value = "";
    if (value !== "") run(value);
  };
  return (
    <div className="inspector-move">
      <h4>{ids.length > 1 ? `Move ${ids.length} items` : "Move to"}</h4>
      <select
        className="input"
        aria-label="Move to page"
        defaultValue=""
        onChange={choose((value) => actions.dispatch({ type: "edit", op: { type: "move", ids, toPage: Number(value) } }))}
      >
        <option value="" disabled>
          Move to page…
        </option>
        {layout.pages.map((_, index) => (
          <option key={index} value={index}>
            Page {index + 1}
          </option>
        ))}
        <option value={pages}>New page ({pages + 1})</option>
      </select>
      <select
        className="input"
        aria-label="Move into folder"
        defaultValue=""
        onChange={choose((folderId) => actions.dispatch({ type: "edit", op: { type: "moveIntoFolder", ids, folderId } }))}
      >
        <option value="" disabled>
          Move into folder…
        </option>
        {folders.map((folder) => (
          <option key={folder.id} value={folder.id}>
            {folder.name}
          </option>
        ))}
      </select>
    </div>
  );
}

export const Inspector = memo(function Inspector(props: InspectorProps) {
  const { layout, selection, inspectedId, deleteSet, deletable, actions } = props;
  const view = useMemo(() => inspect(layout, selection, inspectedId, deletable), [layout, selection, inspectedId, deletable]);
  const shown = new Set(sections(view));
  const { removable, candidates, folderCandidates, inFolder } = view;
  const several = removable.length > 1;
  return (
    <div className="inspector">
      {shown.has("intro") && <Intro />}
      {shown.has("several") && (
        <>
          <h3>{view.selected.length} items selected</h3>
          <p className="muted">Dragging any selected icon moves them all, in their current order.</p>
        </>
      )}
      {shown.has("item") && <ItemDetails {...props} view={view} showFolderView={shown.has("folderView")} />}
      {shown.has("inFolder") && (
        <h4>{inFolder.length === 1 ? `Selected: ${inFolder[0]!.name}` : `${inFolder.length} selected in this folder`}</h4>
      )}
      {shown.has("selected") && (
        <h4>{view.selected.length === 1 ? `Selected: ${view.selected[0]!.item.name}` : `${view.selected.length} items selected`}</h4>
      )}
      {shown.has("move") && <MoveSection {...props} view={view} />}
      {shown.has("newFolder") && (
        <button
          className="btn"
          type="button"
          onClick={() =>
            actions.dispatch({ type: "askFolderName", targetId: folderCandidates[0]!, ids: folderCandidates.slice(1) })
          }
        >
          New folder{folderCandidates.length > 1 ? ` with ${folderCandidates.length} items` : ""}…
        </button>
      )}
      {shown.has("remove") && (
        <div className="inspector-remove">
          <button
            className="btn"
            type="button"
            data-tip="Delete key"
            onClick={() =>
              actions.dispatch({ type: "edit", op: { type: "removeFromHomeScreen", ids: removable.map((item) => item.id) } })
            }
          >
            Remove {several ? counted(removable.length, "app") : "app"} from Home Screen
          </button>
          <p className="muted">{several ? "They stay" : "It stays"} installed in the App Library.</p>
        </div>
      )}
      {shown.has("delete") && (
        <div className="inspector-delete">
          {candidates.map((item) => (
            <label key={item.id} className="check">
              <input
                type="checkbox"
                checked={deleteSet.includes(item.bundleId!)}
                onChange={() => actions.toggleCheck(item.bundleId!)}
              />
              Select {candidates.length === 1 ? "this app" : item.name} for deletion
            </label>
          ))}
          <p className="muted">
            Checked apps are deleted from the iPhone with <b>Delete…</b> at the top of the Apps list, after a warning.
          </p>
        </div>
      )}
    </div>
  );
});
