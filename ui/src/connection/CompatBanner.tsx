// Tells the user above the editor when the connected phone cannot take changes yet, and
// why. It only explains: the backend's write gate is what refuses changes.
import { useEffect, useRef, useState } from "react";

import { backend, type BackendError, type DeviceInfo } from "../backend";
import { bannerForm, MIN_IOS_MAJOR, versionText } from "./text";

export function CompatBanner({ probe }: { probe: DeviceInfo }) {
  const [sent, setSent] = useState(false);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);

  const form = bannerForm(probe);
  if (form === null) return null;
  const version = versionText(probe.productVersion);

  if (form === "version") {
    return (
      <div className="banner compat">
        <span>
          This iPhone is on {version}. Vellumtide needs iOS {MIN_IOS_MAJOR} or newer to apply changes. You can still
          look around and plan your layout. To update, open <strong>Settings › General › Software Update</strong> on
          your iPhone, then reconnect it.
        </span>
      </div>
    );
  }

  const notify = async () => {
    setSending(true);
    setError(null);
    try {
      await backend.notifyWhenSupported(probe.udid);
      if (shown.current) setSent(true);
    } catch (failure) {
      if (shown.current) setError((failure as BackendError).message);
    } finally {
      if (shown.current) setSending(false);
    }
  };

  return (
    <div className="banner compat">
      <span>
        Vellumtide is still being tested with {version}. You can look around and plan your layout meanwhile; applying
        changes turns on as soon as testing is finished.
      </span>
      {sent ? (
        <span className="muted">We'll email you when it's supported.</span>
      ) : (
        <button className="btn" type="button" disabled={sending} onClick={() => void notify()}>
          Email me when it's supported
        </button>
      )}
      {error !== null && <span className="error">{error}</span>}
    </div>
  );
}
