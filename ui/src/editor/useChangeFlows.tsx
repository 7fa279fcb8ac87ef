// The editor's roads to the phone: reviewing and applying the draft, restoring a snapshot,
// and deleting apps, with the save-first step in front of a deletion while the draft holds
// changes. The editor hands over what it knows (the ready read, the draft, its change list)
// and renders `dialogs`; the dialogs call the commands themselves.
import { useState, type Dispatch, type ReactNode, type SetStateAction } from "react";

import { backend, type AppSummary, type ApplyResult, type UninstallResult } from "../backend";
import { ReviewDialog, type ReviewDialogProps } from "../changes/ReviewDialog";
import { restoreTitle } from "../changes/review_rules";
import { SaveFirstDialog } from "../changes/SaveFirstDialog";
import { UninstallDialog, type UninstallDialogProps } from "../changes/UninstallDialog";
import { toArrangement, type UiLayout } from "../model/draft";
import type { ChangeEntry } from "../model/change_summary";
import type { DraftHistory } from "../model/history";
import { afterReview, appName, RESTORE_REFUSAL, type AfterRead } from "./change_flow_rules";
import type { ReadyRead } from "./editor_state";

export type ChangeCommands = Pick<
  typeof backend,
  "prepareApply" | "prepareRestore" | "prepareUninstall" | "commitApply" | "commitUninstall"
>;

export interface ChangeFlowInput {
  demo: boolean;
  // The read the draft was built from while the phone is ready, or null.
  ready: ReadyRead | null;
  installed: readonly AppSummary[] | null;
  history: DraftHistory | null;
  changes: readonly ChangeEntry[];
  // Throws the draft's changes away (back to its baseline).
  discard: () => void;
  // Reads the phone again.
  refresh: () => void;
  showToast: (text: string) => void;
  commands?: ChangeCommands;
}

export interface SnapshotChoice {
  snapshotDir: string;
  observedAt?: string | undefined;
}

export interface ChangeFlows {
  // Bundle ids checked for deletion, in the order they were checked.
  deleteSet: readonly string[];
  setDeleteSet: Dispatch<SetStateAction<readonly string[]>>;
  startReview: () => void;
  startRestore: (snapshot: SnapshotChoice) => void;
  startDeletion: () => void;
  // The editor calls this as it builds the draft of a new read, with that draft.
  onNewRead: (ready: ReadyRead, layout: UiLayout) => void;
  dialogOpen: boolean;
  dialogs: ReactNode;
}

type ReviewSettings = Omit<ReviewDialogProps, "onClose">;
type UninstallSettings = Omit<UninstallDialogProps, "onClose">;

export function useChangeFlows(input: ChangeFlowInput): ChangeFlows {
  const { demo, ready, installed, history, changes, showToast } = input;
  const commands = input.commands ?? backend;
  const [review, setReview] = useState<ReviewSettings | null>(null);
  const [uninstall, setUninstall] = useState<UninstallSettings | null>(null);
  const [saveFirst, setSaveFirst] = useState<readonly string[] | null>(null);
  const [deleteSet, setDeleteSet] = useState<readonly string[]>([]);
  const [deleteAfterApply, setDeleteAfterApply] = useState<readonly string[] | null>(null);
  const [afterRead, setAfterRead] = useState<AfterRead | null>(null);
  // Every opening mounts a dialog afresh, with its own prepare request.
  const [serial, setSerial] = useState(0);

  const openUninstall = (ids: readonly string[], at: ReadyRead | null, layout: UiLayout | null) => {
    const names = ids.map((id) => appName(id, installed, layout));
    setSerial((n) => n + 1);
    if (demo || !at) return setUninstall({ demo: true, names });
    const { udid } = at.probe;
    const { snapshotDir } = at.read.snapshot;
    setUninstall({
      names,
      prepare: () => commands.prepareUninstall(udid, snapshotDir, ids),
      commit: commands.commitUninstall,
    });
  };

  const startReview = () => {
    if (!history) return;
    setSerial((n) => n + 1);
    if (demo || !ready) return setReview({ title: "Review changes", demo: true, changes });
    const { udid } = ready.probe;
    const { snapshotDir } = ready.read.snapshot;
    const arrangement = toArrangement(history.present);
    setReview({
      title: "Review changes",
      changes,
      prepare: () => commands.prepareApply(udid, snapshotDir, arrangement),
      commit: commands.commitApply,
    });
  };

  const startRestore = ({ snapshotDir, observedAt }: SnapshotChoice) => {
    if (demo || !ready) return;
    if (changes.length > 0) return showToast(RESTORE_REFUSAL);
    const { udid } = ready.probe;
    setSerial((n) => n + 1);
    setReview({
      title: restoreTitle(observedAt),
      changes: [],
      prepare: () => commands.prepareRestore(udid, snapshotDir),
      commit: commands.commitApply,
    });
  };

  const startDeletion = () => {
    if (deleteSet.length === 0) return;
    if (!demo && ready && changes.length > 0) return setSaveFirst(deleteSet);
    openUninstall(deleteSet, ready, history?.present ?? null);
  };

  const closeReview = (result?: ApplyResult) => {
    setReview(null);
    const end = afterReview(deleteAfterApply, result);
    setDeleteAfterApply(null);
    if (end.afterRead) setAfterRead(end.afterRead);
    if (end.toast) showToast(end.toast);
    if (end.refresh) input.refresh();
  };

  const closeUninstall = (result?: UninstallResult) => {
    setUninstall(null);
    if (!result) return;
    setDeleteSet([]);
    input.refresh();
  };

  const applyFirst = () => {
    setDeleteAfterApply(saveFirst);
    setSaveFirst(null);
    startReview();
  };

  const discardFirst = () => {
    const ids = saveFirst ?? [];
    setSaveFirst(null);
    input.discard();
    openUninstall(ids, ready, history?.baseline ?? null);
  };

  const onNewRead = (at: ReadyRead, layout: UiLayout) => {
    setDeleteSet(afterRead?.ids ?? []);
    setAfterRead(null);
    if (afterRead?.open) openUninstall(afterRead.ids, at, layout);
  };

  const dialogs = (
    <>
      {review && <ReviewDialog key={serial} {...review} onClose={closeReview} />}
      {saveFirst && (
        <SaveFirstDialog
          changeCount={changes.length}
          appCount={saveFirst.length}
          onApplyFirst={applyFirst}
          onDiscard={discardFirst}
          onCancel={() => setSaveFirst(null)}
        />
      )}
      {uninstall && <UninstallDialog key={serial} {...uninstall} onClose={closeUninstall} />}
    </>
  );

  return {
    deleteSet,
    setDeleteSet,
    startReview,
    startRestore,
    startDeletion,
    onNewRead,
    dialogOpen: review !== null || uninstall !== null || saveFirst !== null,
    dialogs,
  };
}
