// The editor's frame: toolbar, banners, main area and footer, in four rows. The same
// frame serves the phone (mode "real") and the built-in demo layout (mode "demo").
import { useEffect, useRef, useState } from "react";

import { AboutDialog } from "../about/AboutDialog";
import { CompatBanner } from "../connection/CompatBanner";
import { ConnectionStateCard } from "../connection/ConnectionStateCard";
import { deviceChip } from "../connection/text";
import { useDeviceConnection } from "../connection/useDeviceConnection";
import { UpdateBanner } from "../update/UpdateBanner";

export type EditorMode = "real" | "demo";

export interface EditorScreenProps {
  mode: EditorMode;
  // The signed-in account's address (mode "real").
  email?: string | undefined;
  // "Sign out" (real) or "Exit demo" (demo); the button stays disabled until it settles.
  onSignOut: () => Promise<void> | void;
}

export function EditorScreen({ mode, email, onSignOut }: EditorScreenProps) {
  const [aboutOpen, setAboutOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const shown = useRef(true);
  // The loop runs in real mode only, and stops as soon as sign-out begins.
  const connection = useDeviceConnection(mode === "real" && !leaving);
  const { state } = connection;
  const ready = state.k === "ready" ? state : null;
  const [hadRead, setHadRead] = useState(false);
  if (ready && !hadRead) setHadRead(true);
  const chip = deviceChip(mode, state, connection.connected);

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

  return (
    <div className="editor">
      <header className="toolbar">
        <span className="device-chip">
          {chip.dot !== "none" && <span className={`dot ${chip.dot}`} aria-hidden="true" />}
          {chip.text}
        </span>
        {mode === "real" && (
          <button
            className="btn"
            type="button"
            disabled={state.k === "searching" || state.k === "reading"}
            onClick={connection.refresh}
          >
            Refresh
          </button>
        )}
        <div className="spacer" />
        <span className="muted account">{mode === "demo" ? "Not signed in" : email}</span>
        <button className="btn ghost" type="button" onClick={() => setAboutOpen(true)}>
          About
        </button>
        <button className="btn" type="button" disabled={leaving} onClick={() => void leave()}>
          {mode === "demo" ? "Exit demo" : "Sign out"}
        </button>
      </header>
      <div className="banners">
        <UpdateBanner />
        {mode === "demo" && <div className="banner info">Demo layout — changes here do not affect an iPhone.</div>}
        {mode === "real" && ready && <CompatBanner key={ready.read.snapshot.snapshotDir} probe={ready.probe} />}
        {ready && !connection.connected && (
          <div className="banner" role="alert">
            Your iPhone disconnected. Plug it back in and unlock it; your draft changes are kept. If this keeps
            happening, try another cable or a USB port directly on the PC (not a hub).
          </div>
        )}
      </div>
      <main className="editor-main single">
        {mode === "real" && !hadRead && <ConnectionStateCard state={state} onRetry={connection.refresh} />}
      </main>
      <footer className="footer" aria-live="polite">
        No draft changes
      </footer>
      {aboutOpen && <AboutDialog onClose={() => setAboutOpen(false)} />}
    </div>
  );
}
