// A dialog's prepare request: one call per attempt, however often React runs the start-up
// work (StrictMode runs it twice), and a reply is delivered only while its attempt is the
// current one and the dialog is open.
import { useEffect, useRef } from "react";

import { toBackendError, type BackendError } from "../backend";

export type Settled<T> = { ok: true; value: T } | { ok: false; error: BackendError };

interface Request<T> {
  attempt: number;
  reply: Promise<Settled<T>>;
}

function settle<T>(call: () => Promise<T>): Promise<Settled<T>> {
  // A prepare that throws at once fails like one that rejects.
  return new Promise<T>((resolve) => resolve(call())).then(
    (value): Settled<T> => ({ ok: true, value }),
    (rejection: unknown): Settled<T> => ({ ok: false, error: toBackendError(rejection) }),
  );
}

/** Calls `prepare` for `attempt` unless it was called for it already; `onSettled` hears the
 * reply of the current attempt only. No `prepare`: nothing happens. */
export function usePrepare<T>(
  prepare: (() => Promise<T>) | undefined,
  attempt: number,
  onSettled: (settled: Settled<T>) => void,
): void {
  const request = useRef<Request<T> | null>(null);
  const deliver = useRef(onSettled);
  deliver.current = onSettled;

  useEffect(() => {
    if (!prepare) return;
    let current = request.current;
    if (current === null || current.attempt !== attempt) {
      current = { attempt, reply: settle(prepare) };
      request.current = current;
    }
    let live = true;
    void current.reply.then((settled) => {
      if (live) deliver.current(settled);
    });
    return () => {
      live = false;
    };
    // The prepare action belongs to the opening; a new one needs a new dialog.
  }, [attempt]);
}
