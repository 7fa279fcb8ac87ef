// Installs Apple's free Apple Devices app, which brings the iPhone driver to the PC, and
// opens it once. The connection loop's quiet passes keep this screen in place until Apple's
// service answers; then the loop moves on and the screen goes.
import { useEffect, useRef, useState } from "react";

import { backend, listenEvent } from "../backend";
import { Progress } from "../ui/Progress";
import { elapsedClock } from "./text";

type Phase = "idle" | "installing" | "opening" | "failed";

const CLOCK_TICK_MS = 1000;

export function AppleDevicesInstallScreen() {
  const [phase, setPhase] = useState<Phase>("idle");
  const [startedAt, setStartedAt] = useState(0);
  const [now, setNow] = useState(0);
  const [percent, setPercent] = useState<number | null>(null);
  const shown = useRef(true);
  const listening = useRef<AbortController | null>(null);

  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
      listening.current?.abort();
    };
  }, []);

  useEffect(() => {
    if (phase !== "installing") return;
    const clock = setInterval(() => setNow(Date.now()), CLOCK_TICK_MS);
    return () => clearInterval(clock);
  }, [phase]);

  const openStore = () => void backend.openAppleDevicesStore().catch(() => {});

  const install = async () => {
    const start = Date.now();
    setStartedAt(start);
    setNow(start);
    setPercent(null);
    setPhase("installing");
    // Subscribed before the install starts, so that no percentage is missed.
    const controller = new AbortController();
    listening.current = controller;
    await listenEvent<number>("apple-install-progress", (event) => setPercent(event.payload), controller.signal).catch(
      () => {},
    );
    try {
      await backend.installAppleDevices();
      if (!shown.current) return;
      setPhase("opening");
      void backend.openAppleDevices().catch(() => {});
    } catch {
      if (shown.current) setPhase("failed");
    } finally {
      controller.abort();
    }
  };

  return (
    <>
      <h2 tabIndex={-1}>One free download from Apple</h2>
      <p>
        To talk to your iPhone over USB, Windows needs Apple's free <strong>Apple Devices</strong> app from the Microsoft
        Store. It adds Apple's iPhone driver to this PC.
      </p>
      {phase === "idle" && (
        <>
          <p>
            Vellumtide can install it for you. It's a large download, so it can take 5 to 10 minutes. Nothing else is
            changed on your PC.
          </p>
          <button className="btn primary" type="button" onClick={() => void install()}>
            Install Apple Devices for me (free)
          </button>
          <p className="muted">
            Prefer to do it yourself?{" "}
            <button className="link" type="button" onClick={openStore}>
              Open the Microsoft Store page
            </button>
          </p>
          <p className="muted">
            iTunes from Apple's website works too, once it's updated to the latest version; Vellumtide then finds it by
            itself.
          </p>
        </>
      )}
      {phase === "installing" && (
        <>
          <p>
            <strong>Installing Apple Devices</strong>
            {percent !== null && ` (${percent}%)`}…
          </p>
          <Progress percent={percent} />
          <p className="muted">
            Still working · {elapsedClock(startedAt, now)}. Downloading from the Microsoft Store and installing Apple's
            iPhone driver usually takes 5 to 10 minutes. Keep Vellumtide open. If Windows asks for permission, click Yes.
          </p>
        </>
      )}
      {phase === "opening" && (
        <p>
          <strong>Installed.</strong> Opening Apple Devices once to start its iPhone connection. You can close the Apple
          Devices window as soon as this screen moves on.
        </p>
      )}
      {phase === "failed" && (
        <>
          <p>It couldn't be installed automatically. Install it from the Microsoft Store instead:</p>
          <ol>
            <li>
              Click <strong>Open the Microsoft Store</strong> below.
            </li>
            <li>
              Click <strong>Get</strong> (or <strong>Install</strong>) and wait for it to finish.
            </li>
            <li>
              Click <strong>Open</strong> in the Store, so Apple Devices starts once.
            </li>
            <li>Come back here. Vellumtide will find Apple Devices automatically.</li>
          </ol>
          <button className="btn primary" type="button" onClick={openStore}>
            Open the Microsoft Store
          </button>
        </>
      )}
    </>
  );
}
