// The editor's frame: toolbar, banners, main area and footer, in four rows. The same
// frame serves the phone (mode "real") and the built-in demo layout (mode "demo").
import { useEffect, useRef, useState } from "react";

import { AboutDialog } from "../about/AboutDialog";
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
      </div>
      <main className="editor-main single" />
      <footer className="footer" aria-live="polite">
        No draft changes
      </footer>
      {aboutOpen && <AboutDialog onClose={() => setAboutOpen(false)} />}
    </div>
  );
}
