// The page's one way to the backend. Every failure reaches the caller as {code, message}.

export interface BackendError {
  code: string;
  message: string;
}

// True inside the desktop shell, false in a plain browser.
export function isDesktop(): boolean {
  return window.__VT__ !== undefined;
}

function bridge(): VtBridge {
  const found = window.__VT__;
  if (!found) throw { code: "HOST", message: "Not running inside the desktop app" };
  return found;
}

function toBackendError(rejection: unknown): BackendError {
  if (rejection && typeof rejection === "object" && "code" in rejection) {
    return rejection as BackendError;
  }
  return { code: "HOST", message: String(rejection) };
}

export async function callBackend<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await bridge().invoke(name, args)) as T;
  } catch (rejection) {
    throw toBackendError(rejection);
  }
}

// Subscribes to a backend event; resolves with the function that unsubscribes.
export async function listenEvent<T>(
  event: string,
  handler: (event: VtEvent<T>) => void,
): Promise<() => void> {
  return bridge().listen<T>(event, handler);
}

export const backend = {
  appVersion: () => callBackend<string>("app_version"),
};
