// The one card that says what stands between the user and their Home Screen before the
// phone has been read: Apple's software, no phone, trust, a failed read, a read under way.
import { useLayoutEffect, useRef, type ReactNode, type RefObject } from "react";

import { AppleDevicesInstallScreen } from "./AppleDevicesInstallScreen";
import { AppleDevicesStartingScreen } from "./AppleDevicesStartingScreen";
import { Progress } from "../ui/Progress";
import type { ConnectionState } from "./loop";

export interface ConnectionStateCardProps {
  state: ConnectionState;
  onRetry: () => void;
}

export function ConnectionStateCard({ state, onRetry }: ConnectionStateCardProps) {
  // Set by a card that leaves while it holds the focus, so that the next card takes it.
  const handoff = useRef(false);
  return (
    <CardFrame key={state.k} handoff={handoff}>
      <CardContent state={state} onRetry={onRetry} />
    </CardFrame>
  );
}

function CardFrame({ handoff, children }: { handoff: RefObject<boolean>; children: ReactNode }) {
  const frame = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const element = frame.current;
    if (handoff.current && element) {
      handoff.current = false;
      (element.querySelector<HTMLElement>("button:not(:disabled)") ?? element.querySelector("h2"))?.focus();
    }
    // Runs before the card's elements leave the document.
    return () => {
      handoff.current = element?.contains(document.activeElement) ?? false;
    };
  }, [handoff]);
  return (
    <section ref={frame} className="state-card" role="status">
      {children}
    </section>
  );
}

function Heading({ children }: { children: ReactNode }) {
  return <h2 tabIndex={-1}>{children}</h2>;
}

function TryAgain({ onRetry }: { onRetry: () => void }) {
  return (
    <button className="btn primary" type="button" onClick={onRetry}>
      Try again
    </button>
  );
}

// On Linux the phone is reached through the usbmuxd package, which the system starts
// whenever an iPhone is plugged in: there is no Apple app to install or open.
function LinuxServiceCard({ missing, onRetry }: { missing: boolean; onRetry: () => void }) {
  return missing ? (
    <>
      <Heading>One package needed</Heading>
      <p>
        To talk to your iPhone over USB, Linux needs the <strong>usbmuxd</strong> package. Install it with your
        system's package manager (for example <code>sudo apt install usbmuxd</code>), then plug your iPhone in.
        Vellumtide will connect automatically once it's installed.
      </p>
      <TryAgain onRetry={onRetry} />
    </>
  ) : (
    <>
      <Heading>The iPhone service isn't running</Heading>
      <p>
        usbmuxd, which reaches your iPhone over USB, is installed but isn't answering. Unplug your iPhone and plug it
        back in, which starts it again. Vellumtide will connect automatically once it's running.
      </p>
      <TryAgain onRetry={onRetry} />
    </>
  );
}

function CardContent({ state, onRetry }: ConnectionStateCardProps) {
  switch (state.k) {
    case "appleMissing":
      if (state.system === "linux") return <LinuxServiceCard missing onRetry={onRetry} />;
      return <AppleDevicesInstallScreen />;
    case "appleNotStarted":
      return <AppleDevicesStartingScreen />;
    case "appleStopped":
      if (state.system === "linux") return <LinuxServiceCard missing={false} onRetry={onRetry} />;
      return (
        <>
          <Heading>Apple's iPhone service isn't running</Heading>
          <p>
            Apple's software is installed, but its background service isn't running. Open the Apple Devices app once,
            or restart your PC. Vellumtide will connect automatically once it's running.
          </p>
          <TryAgain onRetry={onRetry} />
        </>
      );
    case "none":
      return (
        <>
          <Heading>Connect your iPhone</Heading>
          <ol>
            <li>Plug your iPhone into this PC with a USB cable.</li>
            <li>
              First time on this PC? <strong>Unlock your iPhone</strong>, then tap <strong>Trust</strong> when it asks
              “Trust This Computer?” and enter your passcode.
            </li>
          </ol>
          <p className="muted">
            Vellumtide will connect automatically once your iPhone is plugged in. If nothing happens, unlock your
            iPhone.
          </p>
          <TryAgain onRetry={onRetry} />
        </>
      );
    case "untrusted":
      return (
        <>
          <Heading>Trust this computer</Heading>
          <p>Unlock your iPhone. If it asks “Trust This Computer?”, tap Trust and enter your passcode on the phone.</p>
          <TryAgain onRetry={onRetry} />
        </>
      );
    case "error":
      return (
        <>
          <Heading>Couldn't read your iPhone</Heading>
          <p className="selectable">{`${state.error.message} Nothing was changed on the phone.`}</p>
          <TryAgain onRetry={onRetry} />
        </>
      );
    case "reading":
      return (
        <>
          <Heading>Reading your Home Screen…</Heading>
          <p>Saving a copy of your current layout first.</p>
          <Progress />
        </>
      );
    default:
      return (
        <>
          <Heading>Looking for your iPhone…</Heading>
          <Progress />
        </>
      );
  }
}
