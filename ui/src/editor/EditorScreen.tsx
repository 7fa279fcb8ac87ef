// The editor: toolbar, banners, the canvas between its two panes, and the footer. The same
// screen serves the phone (mode "real") and the built-in demo layout (mode "demo"). Its state
// lives in ./editor_state, changed only by the actions that the canvas, the panes and the
// keys dispatch; this component runs the timers, the scrolling and the connection loop, and
// hands each read of the phone to the state, which keeps a draft with changes from it.
import { useCallback, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from "react";

import { AboutDialog } from "../about/AboutDialog";
import { DragArea } from "../canvas/DragArea";
import type { DropAction } from "../canvas/drop_rules";
import { HomeScreenCanvas } from "../canvas/HomeScreenCanvas";
import { CompatBanner } from "../connection/CompatBanner";
import { ConnectionStateCard } from "../connection/ConnectionStateCard";
import { deviceChip } from "../connection/text";
import { useDeviceConnection } from "../connection/useDeviceConnection";
import { diffLayouts } from "../model/change_summary";
import { buildDemoLayout } from "../model/demo";
import { NEW_FOLDER_PREFIX } from "../model/draft";
import { Inspector, type InspectorActions } from "../panes/Inspector";
import { PanelSplitter } from "../panes/PanelSplitter";
import { Sidebar, type SidebarActions } from "../panes/Sidebar";
import { usePanelWidths } from "../panes/usePanelWidths";
import { isDialogOpen } from "../ui/Dialog";
import { UpdateBanner } from "../update/UpdateBanner";
import { deletableApps } from "./change_flow_rules";
import { editorReducer, initialEditorState } from "./editor_state";
import { footerForm } from "./editor_rules";
import { FolderNameDialog } from "./FolderNameDialog";
import { HistoryButton } from "./HistoryButton";
import { commandFor, REDO, UNDO } from "./shortcuts";
import { useChangeFlows } from "./useChangeFlows";

export type EditorMode = "real" | "demo";

export interface EditorScreenProps {
  mode: EditorMode;
  // The signed-in account's address (mode "real").
  email?: string | undefined;
  // "Sign out" (real) or "Exit demo" (demo); the button stays disabled until it settles.
  onSignOut: () => Promise<void> | void;
}

const TOAST_MS = 6000;
const HIGHLIGHT_MS = 2600;
const NO_ICONS: Readonly<Record<string, string>> = {};
const HIDDEN = { visibility: "hidden" } as const;
const REFRESH_REFUSAL = "Discard or apply your draft before refreshing.";

// The canvas cell of an item comes to the middle of the view.
function scrollToCell(id: string): void {
  const cells = document.querySelector(".canvas")?.querySelectorAll<HTMLElement>("[data-item]") ?? [];
  const cell = Array.from(cells).find((element) => element.dataset.item === id);
  cell?.scrollIntoView({ behavior: "smooth", block: "center", inline: "center" });
}

export function EditorScreen({ mode, email, onSignOut }: EditorScreenProps) {
  const demo = mode === "demo";
  const [aboutOpen, setAboutOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const shown = useRef(true);
  // The loop runs in real mode for the screen's whole life: a sign-out that fails leaves
  // the phone's read and the draft as they were.
  const connection = useDeviceConnection(!demo);
  const link = connection.state;
  const ready = link.k === "ready" ? link : null;
  const chip = deviceChip(mode, link, connection.connected);
  const icons = demo ? NO_ICONS : connection.icons;

  const [state, dispatch] = useReducer(editorReducer, demo, (isDemo) =>
    initialEditorState(isDemo ? buildDemoLayout() : null),
  );
  const { history, source, limits, selection, inspectedId, highlight, toast, pendingFolder, renameTarget } = state;
  const present = history?.present ?? null;
  const changes = useMemo(() => (history ? diffLayouts(history.baseline, history.present) : []), [history]);
  const panes = usePanelWidths();
  const dragging = useRef(false);

  // Each read reaches the draft before the screen is painted again.
  useLayoutEffect(() => {
    if (ready) dispatch({ type: "read", ready });
  }, [ready]);

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => dispatch({ type: "dismissToast" }), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  useEffect(() => {
    if (!highlight) return;
    scrollToCell(highlight.id);
    const timer = setTimeout(() => dispatch({ type: "highlightEnded" }), HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [highlight]);

  const installed = demo ? null : connection.installed;
  const flows = useChangeFlows({
    demo,
    // The phone is there, and the draft's own read says which snapshot its changes start from.
    ready: ready && source,
    installed,
    history,
    changes,
    discard: () => dispatch({ type: "discard" }),
    refresh: () => {
      dispatch({ type: "awaitRead" });
      connection.refresh();
    },
    showToast: (text) => dispatch({ type: "toast", text }),
  });
  const { deleteSet, setDeleteSet } = flows;

  // A draft built from a new read takes the deletion checks that read was waited for with.
  useEffect(() => {
    if (source && history) flows.onNewRead(source, history.baseline);
    // Only a new source is a new read; the flows and the history of its render go with it.
  }, [source]);

  const canvas = useMemo(
    () => ({
      select: (id: string, additive: boolean) => dispatch({ type: "select", id, additive }),
      open: (id: string) => dispatch({ type: "open", id }),
      movePage: (from: number, to: number) => dispatch({ type: "edit", op: { type: "movePage", from, to } }),
      grab: (id: string) => dispatch({ type: "grab", id }),
      drop: (action: DropAction) => dispatch({ type: "drop", action }),
    }),
    [],
  );

  const deletable = useMemo(() => new Set(deletableApps(demo, present, installed)), [demo, present, installed]);

  const hasDraft = history !== null;
  const hasSelection = selection.length > 0;
  const dialogOpen = aboutOpen || pendingFolder !== null || renameTarget !== null || flows.dialogOpen;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const command = commandFor(event, {
        hasDraft,
        hasSelection,
        dialogOpen: dialogOpen || isDialogOpen(),
        dragging: dragging.current,
      });
      if (command === null) return;
      if (command.claimsKey) event.preventDefault();
      dispatch(command.action);
    };
    // Capture: the key is seen before a running drag's own Escape ends it.
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [hasDraft, hasSelection, dialogOpen]);

  // The read asked for replaces the draft, undone edits and all.
  const refresh = () => {
    if (changes.length > 0) return dispatch({ type: "toast", text: REFRESH_REFUSAL });
    dispatch({ type: "awaitRead" });
    connection.refresh();
  };

  const toggleCheck = useCallback(
    (bundleId: string) =>
      setDeleteSet((old) => (old.includes(bundleId) ? old.filter((id) => id !== bundleId) : [...old, bundleId])),
    [setDeleteSet],
  );
  const clearChecks = useCallback(() => setDeleteSet([]), [setDeleteSet]);
  const inspectorActions = useMemo<InspectorActions>(() => ({ dispatch, toggleCheck }), [toggleCheck]);
  // The same actions for the screen's life, so that the library draws again only when what it
  // shows changes; they run the flows of the latest render.
  const flowsNow = useRef(flows);
  flowsNow.current = flows;
  const libraryActions = useMemo<SidebarActions>(
    () => ({
      dispatch,
      toggleCheck,
      clearChecks,
      startDeletion: () => flowsNow.current.startDeletion(),
      startRestore: (snapshot) => flowsNow.current.startRestore(snapshot),
    }),
    [toggleCheck, clearChecks],
  );

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const leave = async () => {
    setLeaving(true);
    try {
      await onSignOut();
    } finally {
      if (shown.current) setLeaving(false);
    }
  };

  const footer = footerForm(changes.length, deleteSet.length);
  // What the footer's two buttons offer, if anything.
  const offer = footer.form === "changes" && history ? "changes" : footer.form === "checked" ? "checked" : null;

  return (
    <div className="editor">
      <header className="toolbar">
        <span className="device-chip">
          {chip.dot !== "none" && <span className={`dot ${chip.dot}`} aria-hidden="true" />}
          {chip.text}
        </span>
        {!demo && (
          <button
            className="btn"
            type="button"
            disabled={link.k === "searching" || link.k === "reading"}
            onClick={refresh}
          >
            Refresh
          </button>
        )}
        <HistoryButton command={UNDO} enabled={(history?.past.length ?? 0) > 0} dispatch={dispatch} />
        <HistoryButton command={REDO} enabled={(history?.future.length ?? 0) > 0} dispatch={dispatch} />
        <div className="spacer" />
        <span className="muted account">{demo ? "Not signed in" : email}</span>
        <button className="btn ghost" type="button" onClick={() => setAboutOpen(true)}>
          About
        </button>
        <button className="btn" type="button" disabled={leaving} onClick={() => void leave()}>
          {demo ? "Exit demo" : "Sign out"}
        </button>
      </header>
      <div className="banners">
        <UpdateBanner />
        {demo && <div className="banner info">Demo layout — changes here do not affect an iPhone.</div>}
        {ready && <CompatBanner key={ready.read.snapshot.snapshotDir} probe={ready.probe} />}
        {ready && !connection.connected && (
          <div className="banner" role="alert">
            Your iPhone disconnected. Plug it back in and unlock it; your draft changes are kept. If this keeps
            happening, try another cable or a USB port directly on the PC (not a hub).
          </div>
        )}
      </div>
      {present ? (
        <DragArea
          layout={present}
          limits={limits}
          selection={selection}
          icons={icons}
          onGrab={canvas.grab}
          onDrop={canvas.drop}
          draggingRef={dragging}
        >
          <main className="editor-main" style={panes.style}>
            <aside className="pane left" aria-label="Library">
              <Sidebar
                layout={present}
                icons={icons}
                selection={selection}
                deleteSet={deleteSet}
                snapshots={demo ? null : connection.snapshots}
                installed={installed}
                demo={demo}
                actions={libraryActions}
              />
            </aside>
            <PanelSplitter
              side="left"
              width={panes.widths.left}
              label="Resize apps list"
              onResize={(wanted) => panes.set("left", wanted)}
              onReset={() => panes.reset("left")}
            />
            <div className="canvas-pane">
              <HomeScreenCanvas
                layout={present}
                limits={limits}
                icons={icons}
                selection={selection}
                highlightId={highlight?.id ?? null}
                readAt={source?.read.observedAt}
                onSelect={canvas.select}
                onOpen={canvas.open}
                onMovePage={canvas.movePage}
              />
            </div>
            <PanelSplitter
              side="right"
              width={panes.widths.right}
              label="Resize details panel"
              onResize={(wanted) => panes.set("right", wanted)}
              onReset={() => panes.reset("right")}
            />
            <aside className="pane right" aria-label="Inspector">
              <Inspector
                layout={present}
                limits={limits}
                icons={icons}
                selection={selection}
                inspectedId={inspectedId}
                deleteSet={deleteSet}
                deletable={deletable}
                actions={inspectorActions}
              />
            </aside>
          </main>
        </DragArea>
      ) : (
        <main className="editor-main single">
          {!demo && <ConnectionStateCard state={link} onRetry={connection.refresh} />}
        </main>
      )}
      {/* The footer's two buttons stay in place, hidden and empty while there is nothing to
          offer: a button put in anew is first painted at the footer's corner, which had
          WebKit, drawing without compositing, paint the whole window for the first change
          made and the last one undone. */}
      {/* A notice stands in the footer's band, beside the summary and its buttons, where it
          covers nothing that can be clicked. */}
      <div className="footer-band">
        <footer className="footer" aria-live="polite">
          <span>{footer.text}</span>
          <button
            className="btn"
            type="button"
            style={offer ? undefined : HIDDEN}
            onClick={offer === "checked" ? clearChecks : () => dispatch({ type: "discard" })}
          >
            {offer === "changes" && "Discard"}
            {offer === "checked" && "Uncheck all"}
          </button>
          <button
            className={offer === "checked" ? "btn danger" : "btn primary"}
            type="button"
            style={offer ? undefined : HIDDEN}
            onClick={offer === "checked" ? flows.startDeletion : flows.startReview}
          >
            {offer === "changes" && "Review changes"}
            {footer.form === "checked" && footer.deleteLabel}
          </button>
        </footer>
        {toast && (
          <div className="toast" role="status" key={toast.serial}>
            <span>{toast.text}</span>
            <button className="btn ghost small" type="button" aria-label="Dismiss" onClick={() => dispatch({ type: "dismissToast" })}>
              ×
            </button>
          </div>
        )}
      </div>
      {pendingFolder && (
        <FolderNameDialog
          initialText="New Folder"
          onConfirm={(name) => dispatch({ type: "createFolder", name, newId: `${NEW_FOLDER_PREFIX}${Date.now()}` })}
          onCancel={() => dispatch({ type: "cancelFolder" })}
        />
      )}
      {renameTarget && (
        <FolderNameDialog
          data-tip="Rename folder"
          confirmLabel="Rename"
          initialText={renameTarget.name}
          onConfirm={(name) => dispatch({ type: "rename", name })}
          onCancel={() => dispatch({ type: "cancelRename" })}
        />
      )}
      {flows.dialogs}
      {aboutOpen && <AboutDialog onClose={() => setAboutOpen(false)} />}
    </div>
  );
}
