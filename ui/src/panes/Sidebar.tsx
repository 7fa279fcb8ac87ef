// The library pane: the Apps, Folders and Snapshots tabs. It changes nothing itself; its
// buttons hand the editor a selection, a reveal, the deletion checks, a rename or a restore.
import { memo, useEffect, useMemo, useRef, useState, type MouseEvent, type RefObject } from "react";

import type { AppSummary, SnapshotSummary } from "../backend";
import { ItemTile } from "../canvas/ItemCell";
import type { EditorAction } from "../editor/editor_state";
import type { UiItem, UiLayout } from "../model/draft";
import { counted } from "../ui/counted";
import { SearchField } from "../ui/SearchField";
import {
  appsDetail,
  appsEntries,
  folderDetail,
  folderEntries,
  onHomeScreen,
  shownSnapshots,
  snapshotDetail,
  snapshotLabelText,
  type ReadableSnapshot,
} from "./sidebar_rules";
import { scrollToRow, visibleRows, type Viewport } from "./row_window";

type Icons = Readonly<Record<string, string>>;

export interface SidebarActions {
  /** Selects and reveals items and asks for a folder's new name; the same function for the
   * screen's life, as is toggleCheck. */
  dispatch: (action: EditorAction) => void;
  toggleCheck: (bundleId: string) => void;
  clearChecks: () => void;
  startDeletion: () => void;
  startRestore: (snapshot: ReadableSnapshot) => void;
}

export interface SidebarProps {
  layout: UiLayout;
  icons: Icons;
  selection: readonly string[];
  deleteSet: readonly string[];
  /** Null in the demo and until the list arrives; empty when it could not be read. */
  snapshots: readonly SnapshotSummary[] | null;
  installed: readonly AppSummary[] | null;
  demo: boolean;
  actions: SidebarActions;
}

type Tab = "Apps" | "Folders" | "Snapshots";
const TABS: readonly Tab[] = ["Apps", "Folders", "Snapshots"];

const SYSTEM_TIP = "Apple system app — can't be deleted here";
const OFFLOADED_TIP =
  "Offloaded: the app was removed to save space but its data was kept. It reinstalls when you tap it.";

const additive = (event: MouseEvent) => event.ctrlKey || event.metaKey;

// The tile of an installed app that is not in the draft.
function appRecord(name: string, bundleId: string | undefined): UiItem {
  return { id: bundleId ?? name, kind: "app", name, ...(bundleId !== undefined && { bundleId }) };
}

// A row gets plain values and the draft item (shared by drafts while it is untouched), so
// that an edit draws again only the rows it changes.
interface AppRowProps {
  /** The row's place in the whole list, from 1, and the list's length. */
  position: number;
  total: number;
  name: string;
  bundleId: string | undefined;
  layoutId: string | undefined;
  item: UiItem | undefined;
  detail: string;
  deletable: boolean;
  system: boolean;
  offloaded: boolean;
  /** On the Home Screen, so that a click selects it. */
  live: boolean;
  icons: Icons;
  selected: boolean;
  checked: boolean;
  dispatch: SidebarActions["dispatch"];
  toggleCheck: SidebarActions["toggleCheck"];
}

const AppRow = memo(function AppRow(props: AppRowProps) {
  const { position, total, name, bundleId, layoutId, item, detail, deletable, system, offloaded, live, icons, selected } =
    props;
  const { checked, dispatch, toggleCheck } = props;
  const onClick = (event: MouseEvent) => {
    if (!live || layoutId === undefined) return;
    dispatch({ type: "select", id: layoutId, additive: additive(event) });
    dispatch({ type: "reveal", id: layoutId });
  };
  return (
    <li
      className={selected ? "lib-row selected" : "lib-row"}
      data-layout-id={layoutId}
      aria-posinset={position}
      aria-setsize={total}
    >
      {deletable && bundleId !== undefined ? (
        <input
          type="checkbox"
          className="lib-check"
          aria-label={`Delete ${name}`}
          checked={checked}
          onChange={() => toggleCheck(bundleId)}
        />
      ) : (
        <span className="lib-check" data-tip={system ? SYSTEM_TIP : undefined} />
      )}
      <button className="lib-item" type="button" aria-pressed={selected} onClick={onClick}>
        <span className="lib-tile">
          <ItemTile item={item ?? appRecord(name, bundleId)} icons={icons} />
        </span>
        <span className="lib-text">
          <span className="lib-name">{name}</span>
          <span className="lib-detail muted" data-tip={offloaded ? OFFLOADED_TIP : undefined}>
            {detail}
          </span>
        </span>
      </button>
    </li>
  );
});

// Every row of the Apps list is this tall (styles.css keeps it so), so that a list of
// thousands draws only the rows in view.
const APP_ROW_HEIGHT = 46;

// The scrolling box's position around the list, followed as it scrolls or changes size, and
// kept in a ref as well for effects that need it. Nothing here makes the browser lay the page
// out ahead of its frame: the scroll position is read in the box's scroll event, and the
// box's height and the list's place in it in the resize observer's callback, which runs
// after layout. Until then (and in a page without layout) the window's height stands in for
// the box's.
function useViewport(
  scroller: RefObject<HTMLElement | null>,
  list: RefObject<HTMLElement | null>,
): [Viewport, RefObject<Viewport>] {
  const [view, setView] = useState<Viewport>({ scrollTop: 0, height: window.innerHeight, offset: 0 });
  const latest = useRef(view);
  latest.current = view;
  useEffect(() => {
    const box = scroller.current;
    if (!box) return;
    const update = (change: Partial<Viewport>) =>
      setView((old) => {
        const next = { ...old, ...change };
        return old.scrollTop === next.scrollTop && old.height === next.height && old.offset === next.offset ? old : next;
      });
    const scrolled = () => update({ scrollTop: box.scrollTop });
    box.addEventListener("scroll", scrolled, { passive: true });
    // The entry's content box leaves out the box's padding: rows count as out of view a few
    // pixels early, which only brings them in a little further.
    const resized =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver((entries) => {
            const entry = entries.find((one) => one.target === box);
            if (entry) update({ height: entry.contentRect.height, offset: list.current?.offsetTop ?? 0 });
          });
    resized?.observe(box);
    return () => {
      box.removeEventListener("scroll", scrolled);
      resized?.disconnect();
    };
  }, [scroller, list]);
  return [view, latest];
}

interface AppsTabProps extends SidebarProps {
  search: string;
  onSearch: (text: string) => void;
}

function AppsTab(props: AppsTabProps) {
  const { layout, icons, selection, deleteSet, installed, demo, actions, search, onSearch } = props;
  // Only the list scrolls: the search field and the Delete button stay in view above it.
  const scroller = useRef<HTMLDivElement>(null);
  const entries = useMemo(() => appsEntries({ layout, installed, demo, search }), [layout, installed, demo, search]);
  const list = useRef<HTMLUListElement>(null);
  const [view, viewNow] = useViewport(scroller, list);
  const selected = new Set(selection);
  const checked = new Set(deleteSet);
  const count = deleteSet.length;
  const only = selection.length === 1 ? selection[0] : undefined;

  // The one selected item's row comes into view, as little as needed: when the selection
  // changes or its row moves in the list, not after every edit elsewhere.
  const selectedRow = useMemo(
    () => (only === undefined ? -1 : entries.findIndex((entry) => entry.layoutId === only)),
    [only, entries],
  );
  useEffect(() => {
    const box = scroller.current;
    if (!box || selectedRow < 0) return;
    // From the next frame: a box's new scroll length reaches the compositor only with the
    // frame that draws it, and a smooth scroll started before then stops at the old end.
    const frame = requestAnimationFrame(() => {
      const reveal = scrollToRow(viewNow.current, APP_ROW_HEIGHT, selectedRow);
      if (reveal) box.scrollTo?.({ top: reveal.top, behavior: reveal.smooth ? "smooth" : "instant" });
    });
    return () => cancelAnimationFrame(frame);
  }, [only, selectedRow, scroller, viewNow]);

  const { first, end } = visibleRows(view, APP_ROW_HEIGHT, entries.length);
  return (
    <>
      <div className="lib-head">
        <SearchField className="lib-search" label="Search apps" value={search} onSearch={onSearch} />
        <div className="lib-actions" aria-live="polite">
          {count > 0 ? (
            <>
              <span>{count} checked</span>
              <button className="btn ghost small" type="button" onClick={actions.clearChecks}>
                Clear
              </button>
              <button className="btn danger small" type="button" onClick={actions.startDeletion}>
                Delete {counted(count, "app")}…
              </button>
            </>
          ) : (
            <span className="muted">Check apps to delete them from your iPhone.</span>
          )}
        </div>
      </div>
      <div className="lib-scroll" ref={scroller}>
        {entries.length === 0 ? (
          <p className="muted lib-empty">No matches</p>
        ) : (
          <ul
            ref={list}
            className="lib-list apps"
            aria-label="Apps"
            style={{ paddingTop: first * APP_ROW_HEIGHT, paddingBottom: (entries.length - end) * APP_ROW_HEIGHT }}
          >
            {entries.slice(first, end).map((entry, at) => (
              <AppRow
                key={entry.key}
                position={first + at + 1}
                total={entries.length}
                name={entry.name}
                bundleId={entry.bundleId}
                layoutId={entry.layoutId}
                item={entry.item}
                detail={appsDetail(layout, entry)}
                deletable={entry.deletable}
                system={entry.system}
                offloaded={entry.offloaded}
                live={onHomeScreen(layout, entry.layoutId)}
                icons={icons}
                selected={entry.layoutId !== undefined && selected.has(entry.layoutId)}
                checked={entry.bundleId !== undefined && checked.has(entry.bundleId)}
                dispatch={actions.dispatch}
                toggleCheck={actions.toggleCheck}
              />
            ))}
          </ul>
        )}
      </div>
    </>
  );
}

function FoldersTab({ layout, icons, selection, actions }: SidebarProps) {
  const folders = folderEntries(layout);
  if (folders.length === 0) return <p className="muted lib-empty">No folders yet</p>;
  return (
    <ul className="lib-list" aria-label="Folders">
      {folders.map((folder) => {
        const selected = selection.includes(folder.id);
        return (
          <li key={folder.id} className={selected ? "lib-row selected" : "lib-row"} data-layout-id={folder.id}>
            <button
              className="lib-item"
              type="button"
              aria-pressed={selected}
              onClick={() => {
                actions.dispatch({ type: "select", id: folder.id, additive: false });
                actions.dispatch({ type: "reveal", id: folder.id });
              }}
            >
              <span className="lib-tile">
                <ItemTile item={folder} icons={icons} />
              </span>
              <span className="lib-text">
                <span className="lib-name">{folder.name}</span>
                <span className="lib-detail muted">{folderDetail(layout, folder)}</span>
              </span>
            </button>
            <button
              className="btn ghost small"
              type="button"
              aria-label={`Rename ${folder.name}`}
              data-tip="Rename folder"
              onClick={() => actions.dispatch({ type: "askRename", folderId: folder.id })}
            >
              Rename
            </button>
          </li>
        );
      })}
    </ul>
  );
}

function SnapshotsTab({ snapshots, actions }: SidebarProps) {
  if (snapshots === null) return <p className="muted lib-empty">Snapshots are saved when you connect an iPhone.</p>;
  return (
    <ul className="lib-list" aria-label="Snapshots">
      {shownSnapshots(snapshots).map((snapshot) => (
        <li key={snapshot.snapshotDir} className="lib-row snapshot">
          <span className="lib-text">
            <span className="lib-name">{snapshotLabelText(snapshot)}</span>
            <span className="lib-detail muted">{snapshotDetail(snapshot)}</span>
          </span>
          <button className="btn small" type="button" onClick={() => actions.startRestore(snapshot)}>
            Restore this layout…
          </button>
        </li>
      ))}
    </ul>
  );
}

export const Sidebar = memo(function Sidebar(props: SidebarProps) {
  const [tab, setTab] = useState<Tab>("Apps");
  const [search, setSearch] = useState("");
  return (
    <div className="sidebar">
      <div className="tabs" role="tablist" aria-label="Library">
        {TABS.map((name) => (
          <button
            key={name}
            className={name === tab ? "tab active" : "tab"}
            type="button"
            role="tab"
            aria-selected={name === tab}
            onClick={() => setTab(name)}
          >
            {name}
          </button>
        ))}
      </div>
      <div className={tab === "Apps" ? "tab-body fixed-head" : "tab-body"} role="tabpanel" aria-label={tab}>
        {tab === "Apps" && <AppsTab {...props} search={search} onSearch={setSearch} />}
        {tab === "Folders" && <FoldersTab {...props} />}
        {tab === "Snapshots" && <SnapshotsTab {...props} />}
      </div>
    </div>
  );
});
