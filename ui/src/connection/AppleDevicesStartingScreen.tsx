// Apple Devices is installed but its iPhone connection starts only when the app opens:
// opens it once per showing (the loop's quiet passes keep the screen), with the manual way
// when that fails.
import { useEffect, useRef, useState } from "react";

import { backend } from "../backend";
import { Progress } from "../ui/Progress";

export function AppleDevicesStartingScreen() {
  const [failed, setFailed] = useState(false);
  const [opening, setOpening] = useState(false);
  const shown = useRef(true);
  const openedOnce = useRef(false);

  const open = async () => {
    setFailed(false);
    setOpening(true);
    try {
      await backend.openAppleDevices();
    } catch {
      if (shown.current) setFailed(true);
    } finally {
      if (shown.current) setOpening(false);
    }
  };

  useEffect(() => {
    shown.current = true;
    // Once per showing, also when the effect is set up twice.
    if (!openedOnce.current) {
      openedOnce.current = true;
      void open();
    }
    return () => {
      shown.current = false;
    };
  }, []);

  return (
    <>
      <h2 tabIndex={-1}>Starting Apple Devices</h2>
      <p>
        Apple Devices is installed, but its iPhone connection only starts when the app opens. Vellumtide is opening it
        for you. You can close the Apple Devices window as soon as this screen moves on.
      </p>
      <Progress />
      {failed && (
        <p>
          Couldn't open it from here. Click the Windows <strong>Start</strong> button, type{" "}
          <strong>Apple Devices</strong>, and open it.
        </p>
      )}
      <button className="btn" type="button" disabled={opening} onClick={() => void open()}>
        Open Apple Devices again
      </button>
      <p className="muted">Still stuck after a minute? Restart your PC and open Vellumtide again.</p>
    </>
  );
}
