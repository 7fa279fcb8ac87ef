// The root view. For now it shows the product and the version the backend reports; the
// welcome screen and the editor take its place.
import { useEffect, useState } from "react";

import { backend, isDesktop } from "./backend";

export const PRODUCT_NAME = "Vellumtide";

export function App() {
  const [version, setVersion] = useState<string | null>(null);

  // The first commit of the root view; the start-up benchmark reads this mark.
  useEffect(() => {
    performance.mark("vt-first-render");
  }, []);

  useEffect(() => {
    if (!isDesktop()) return;
    let current = true;
    backend
      .appVersion()
      .then((answer) => current && setVersion(answer))
      .catch(() => {});
    return () => {
      current = false;
    };
  }, []);

  return (
    <main className="welcome">
      <div className="state-card">
        <h1>{PRODUCT_NAME}</h1>
        <p className="version" aria-busy={version === null && isDesktop()}>
          {version === null ? "" : `Version ${version}`}
        </p>
      </div>
    </main>
  );
}
