// Offers a newer version found by the backend's updater, and installs it. In a plain
// browser no check is made.
import { useEffect, useRef, useState } from "react";

import { backend, isDesktop, type BackendError } from "../backend";

export function UpdateBanner() {
  const [offered, setOffered] = useState<string | null>(null);
  const [installing, setInstalling] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const shown = useRef(true);

  useEffect(() => {
    shown.current = true;
    if (isDesktop()) {
      backend.updateCheck().then(
        (offer) => shown.current && offer && setOffered(offer.version),
        () => {},
      );
    }
    return () => {
      shown.current = false;
    };
  }, []);

  if (offered === null) return null;

  const install = async () => {
    setInstalling(true);
    setError(null);
    try {
      // On success the application restarts, so the banner says "Updating…" to the end.
      await backend.updateInstall();
    } catch (failure) {
      if (!shown.current) return;
      setInstalling(false);
      setError((failure as BackendError).message || "The update couldn't be installed.");
    }
  };

  return (
    <div className="banner info update-banner">
      <span>
        <strong>Vellumtide {offered} is available.</strong> The app will close, update and reopen.
      </span>
      <button className="btn primary" type="button" disabled={installing} onClick={() => void install()}>
        {installing ? "Updating…" : "Install and restart"}
      </button>
      <button className="btn" type="button" disabled={installing} onClick={() => setOffered(null)}>
        Later
      </button>
      {error !== null && <span className="error">{error}</span>}
    </div>
  );
}
