// The editor: toolbar, banners, the canvas between its two panes, and the footer. The same
// screen serves the phone (mode "real") and the built-in demo layout (mode "demo"). It holds
// the draft history, built from each new read of the phone (or once from the demo layout),
// and turns clicks, keys and drops into edits of it.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";

import { AboutDialog } from "../about/AboutDialog";
import { DragArea } from "../canvas/DragArea";
import type { DropAction } from "../canvas/drop_rules";
import { HomeScreenCanvas } from "../canvas/HomeScreenCanvas";
import { CompatBanner } from "../connection/CompatBanner";
import { ConnectionStateCard } from "../connection/ConnectionStateCard";
import { deviceChip } from "../connection/text";
import { useDeviceConnection } from "../connection/useDeviceConnection";
import type { CaptureReply } from "../backend";
import { buildDemoLayout } from "../model/demo";
import { DEFAULT_GRID_LIMITS, NEW_FOLDER_PREFIX, findItem, gridLimits, toUiLayout } from "../model/draft";
import type { EditOp } from "../model/edits";
import { diffLayouts } from "../model/change_summary";
import {
  applyToHistory,
  createHistory,
  redo,
  resetHistory,
  undo,
  type DraftHistory,
} from "../model/history";
import { Inspector, type InspectorActions } from "../panes/Inspector";
import { PanelSplitter } from "../panes/PanelSplitter";
import { Sidebar, type SidebarActions } from "../panes/Sidebar";
import { usePanelWidths } from "../panes/usePanelWidths";
import { isDialogOpen } from "../ui/Dialog";
import { UpdateBanner } from "../update/UpdateBanner";
import { deletableApps } from "./change_flow_rules";
import { footerForm, selectItem, shortcutFor } from "./editor_rules";
import { FolderNameDialog } from "./FolderNameDialog";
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
const REFRESH_REFUSAL = "Discard or apply your draft before refreshing.";

interface PendingFolder {
  targetId: string;
  ids: readonly string[];
}

interface RenameTarget {
  folderId: string;
  name: string;
}

// The canvas cell of an item comes to the middle of the view.
function scrollToCell(id: string): void {
  const cells = document.querySelector(".canvas")?.querySelectorAll<HTMLElement>("[data-item]") ?? [];
  const cell = Array.from(cells).find((element) => element.dataset.item === id);
  cell?.scrollIntoView({ behavior: "smooth", block: "center", inline: "center" });
}

interface Toast {
  text: string;
  // A new toast with the same text still restarts its time.
  serial: number;
}

export function EditorScreen({ mode, email, onSignOut }: EditorScreenProps) {
  const demo = mode === "demo";
  const [aboutOpen, setAboutOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const shown = useRef(true);
  // The loop runs in real mode only, and stops as soon as sign-out begins.
  const connection = useDeviceConnection(!demo && !leaving);
  const { state } = connection;
  const ready = state.k === "ready" ? state : null;
  const chip = deviceChip(mode, state, connection.connected);
  const icons = demo ? NO_ICONS : connection.icons;
  const limits = useMemo(() => (ready ? gridLimits(ready.read.metrics) : DEFAULT_GRID_LIMITS), [ready]);

  const [history, setHistory] = useState<DraftHistory | null>(() => (demo ? createHistory(buildDemoLayout()) : null));
  const [selection, setSelection] = useState<readonly string[]>([]);
  const [inspectedId, setInspectedId] = useState<string | null>(null);
  const [highlightId, setHighlightId] = useState<string | null>(null);
  const [toast, setToast] = useState<Toast | null>(null);
  const [pendingFolder, setPendingFolder] = useState<PendingFolder | null>(null);
  const [renameTarget, setRenameTarget] = useState<RenameTarget | null>(null);
  const panes = usePanelWidths();
  const dragging = useRef(false);

  const present = history?.present ?? null;
  const changes = useMemo(() => (history ? diffLayouts(history.baseline, history.present) : []), [history]);

  // Handlers read the latest state through this ref, so that they stay the same functions
  // and the memoised cells are not drawn again for every change elsewhere.
  const now = useRef({ history, limits, selection, inspectedId });
  now.current = { history, limits, selection, inspectedId };

  const showToast = useCallback((text: string) => setToast((old) => ({ text, serial: (old?.serial ?? 0) + 1 })), []);

  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast]);

  useEffect(() => {
    if (highlightId === null) return;
    const timer = setTimeout(() => setHighlightId(null), HIGHLIGHT_MS);
    return () => clearTimeout(timer);
  }, [highlightId]);

  // Undo, redo and Discard, from keys and buttons alike, always on the latest history.
  const moveHistory = useCallback((change: (current: DraftHistory) => DraftHistory) => {
    const current = now.current.history;
    if (!current) return;
    const next = change(current);
    now.current.history = next;
    setHistory(next);
  }, []);

  const installed = demo ? null : connection.installed;
  const flows = useChangeFlows({
    demo,
    ready,
    installed,
    history,
    changes,
    discard: () => moveHistory(resetHistory),
    refresh: connection.refresh,
    showToast,
  });
  const { deleteSet, setDeleteSet } = flows;

  // A new read replaces the draft and its undo history.
  const [lastRead, setLastRead] = useState<CaptureReply | null>(null);
  if (ready && ready.read !== lastRead) {
    const layout = toUiLayout(ready.read.summary);
    setLastRead(ready.read);
    setHistory(createHistory(layout));
    setSelection([]);
    setInspectedId(null);
    flows.onNewRead(ready, layout);
  }

  const applyOp = useCallback(
    (op: EditOp): boolean => {
      const { history: current, limits: grid } = now.current;
      if (!current) return false;
      const { history: next, result } = applyToHistory(current, op, grid);
      if (!result.ok) {
        showToast(result.reason);
        return false;
      }
      now.current.history = next;
      setHistory(next);
      return true;
    },
    [showToast],
  );

  const select = useCallback((id: string, additive: boolean) => {
    const { history: current, selection: selected, inspectedId: inspected } = now.current;
    if (!current) return;
    const next = selectItem(current.present, { selection: selected, inspectedId: inspected }, id, additive);
    setSelection(next.selection);
    setInspectedId(next.inspectedId);
  }, []);

  const open = useCallback((id: string) => {
    setSelection([id]);
    setInspectedId(id);
  }, []);

  const movePage = useCallback((from: number, to: number) => void applyOp({ type: "movePage", from, to }), [applyOp]);

  const grab = useCallback((id: string) => setSelection([id]), []);

  const drop = useCallback(
    (action: DropAction) => {
      switch (action.kind) {
        case "none":
          return;
        case "toast":
          return showToast(action.text);
        case "edit":
          applyOp(action.op);
          return;
        case "newFolder":
          setPendingFolder({ targetId: action.targetId, ids: action.ids });
      }
    },
    [applyOp, showToast],
  );

  const createFolder = (folder: PendingFolder, name: string) => {
    const newId = `${NEW_FOLDER_PREFIX}${Date.now()}`;
    setPendingFolder(null);
    if (applyOp({ type: "createFolder", ids: folder.ids, targetId: folder.targetId, name, newId })) {
      setSelection([newId]);
      setInspectedId(newId);
    }
  };

  const removeSelection = useCallback(() => {
    if (applyOp({ type: "removeFromHomeScreen", ids: now.current.selection })) setSelection([]);
  }, [applyOp]);

  // From the library: an item inside a folder has its folder inspected, and the cell that
  // shows it comes into view and pulses.
  const reveal = useCallback((id: string) => {
    const draft = now.current.history?.present;
    const found = draft && findItem(draft, id);
    if (!found) return;
    const folderId = found.location.folderId;
    if (folderId !== undefined) setInspectedId(folderId);
    setHighlightId(folderId ?? id);
    scrollToCell(folderId ?? id);
  }, []);

  const rename = (target: RenameTarget, name: string) => {
    if (name === target.name || applyOp({ type: "renameFolder", folderId: target.folderId, name })) {
      setRenameTarget(null);
    }
  };

  const deletable = useMemo(() => new Set(deletableApps(demo, present, installed)), [demo, present, installed]);

  const dialogOpen = aboutOpen || pendingFolder !== null || renameTarget !== null || flows.dialogOpen;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const { history: current, selection: selected } = now.current;
      const action = shortcutFor(event, {
        hasDraft: current !== null,
        hasSelection: selected.length > 0,
        dialogOpen: dialogOpen || isDialogOpen(),
        dragging: dragging.current,
      });
      if (action === null || current === null) return;
      if (action === "clearSelection") return setSelection([]);
      event.preventDefault();
      if (action === "remove") return removeSelection();
      moveHistory(action === "undo" ? undo : redo);
    };
    // Capture: the key is seen before a running drag's own Escape ends it.
    window.addEventListener("keydown", onKey, { capture: true });
    return () => window.removeEventListener("keydown", onKey, { capture: true });
  }, [dialogOpen, removeSelection, moveHistory]);

  const refresh = () => {
    if (changes.length > 0) showToast(REFRESH_REFUSAL);
    else connection.refresh();
  };

  const toggleCheck = useCallback(
    (bundleId: string) =>
      setDeleteSet((old) => (old.includes(bundleId) ? old.filter((id) => id !== bundleId) : [...old, bundleId])),
    [setDeleteSet],
  );
  const paneActions = useRef<SidebarActions & InspectorActions>(null!);
  paneActions.current = {
    select,
    reveal,
    open,
    edit: applyOp,
    toggleCheck,
    clearChecks: () => setDeleteSet([]),
    startDeletion: flows.startDeletion,
    startRestore: flows.startRestore,
    rename: (folderId) => {
      const folder = present && findItem(present, folderId);
      if (folder) setRenameTarget({ folderId, name: folder.item.name });
    },
    clearSelection: () => setSelection([]),
    clearInspection: () => {
      setSelection([]);
      setInspectedId(null);
    },
    newFolder: (targetId, ids) => setPendingFolder({ targetId, ids }),
  };
  // The panes get one set of actions for the screen's life, each calling the latest.
  const actions = useMemo<SidebarActions & InspectorActions>(() => {
    const latest = () => paneActions.current;
    return {
      select: (id, additive) => latest().select(id, additive),
      reveal: (id) => latest().reveal(id),
      open: (id) => latest().open(id),
      edit: (op) => latest().edit(op),
      toggleCheck: (id) => latest().toggleCheck(id),
      clearChecks: () => latest().clearChecks(),
      startDeletion: () => latest().startDeletion(),
      startRestore: (snapshot) => latest().startRestore(snapshot),
      rename: (folderId) => latest().rename(folderId),
      clearSelection: () => latest().clearSelection(),
      clearInspection: () => latest().clearInspection(),
      newFolder: (targetId, ids) => latest().newFolder(targetId, ids),
    };
  }, []);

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
            disabled={state.k === "searching" || state.k === "reading"}
            onClick={refresh}
          >
            Refresh
          </button>
        )}
        <button
          className="btn"
          type="button"
          data-tip="Undo (Ctrl+Z)"
          disabled={!history || history.past.length === 0}
          onClick={() => moveHistory(undo)}
        >
          Undo<span className="kbd">Ctrl+Z</span>
        </button>
        <button
          className="btn"
          type="button"
          data-tip="Redo (Ctrl+Y)"
          disabled={!history || history.future.length === 0}
          onClick={() => moveHistory(redo)}
        >
          Redo<span className="kbd">Ctrl+Y</span>
        </button>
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
          onGrab={grab}
          onDrop={drop}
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
                actions={actions}
              />
            </aside>
            <PanelSplitter
              side="left"
              width={panes.widths.left}
              label="Resize apps list"
              onResize={(wanted) => panes.set("left", wanted)}
              onReset={() => panes.reset("left")}
            />
            <div className="canvas-scroll">
              <HomeScreenCanvas
                layout={present}
                limits={limits}
                icons={icons}
                selection={selection}
                highlightId={highlightId}
                readAt={ready?.read.observedAt}
                onSelect={select}
                onOpen={open}
                onMovePage={movePage}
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
                actions={actions}
              />
            </aside>
          </main>
        </DragArea>
      ) : (
        <main className="editor-main single">
          {!demo && <ConnectionStateCard state={state} onRetry={connection.refresh} />}
        </main>
      )}
      <footer className="footer" aria-live="polite">
        <span>{footer.text}</span>
        {footer.form === "changes" && history && (
          <>
            <button className="btn" type="button" onClick={() => moveHistory(resetHistory)}>
              Discard
            </button>
            <button className="btn primary" type="button" onClick={flows.startReview}>
              Review changes
            </button>
          </>
        )}
        {footer.form === "checked" && (
          <>
            <button className="btn" type="button" onClick={() => setDeleteSet([])}>
              Uncheck all
            </button>
            <button className="btn danger" type="button" onClick={flows.startDeletion}>
              {footer.deleteLabel}
            </button>
          </>
        )}
      </footer>
      {toast && (
        <div className="toast" role="status" key={toast.serial}>
          <span>{toast.text}</span>
          <button className="btn ghost small" type="button" aria-label="Dismiss" onClick={() => setToast(null)}>
            ×
          </button>
        </div>
      )}
      {pendingFolder && (
        <FolderNameDialog
          initialText="New Folder"
          onConfirm={(name) => createFolder(pendingFolder, name)}
          onCancel={() => setPendingFolder(null)}
        />
      )}
      {renameTarget && (
        <FolderNameDialog
          data-tip="Rename folder"
          confirmLabel="Rename"
          initialText={renameTarget.name}
          onConfirm={(name) => rename(renameTarget, name)}
          onCancel={() => setRenameTarget(null)}
        />
      )}
      {flows.dialogs}
      {aboutOpen && <AboutDialog onClose={() => setAboutOpen(false)} />}
    </div>
  );
}
