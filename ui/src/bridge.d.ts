// window.__VT__, placed in the page by the desktop shell.
export {};

declare global {
  interface VtEvent<T> {
    event: string;
    id: number;
    payload: T;
  }

  interface VtBridge {
    invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
    listen<T>(event: string, handler: (event: VtEvent<T>) => void): Promise<() => void>;
  }

  interface Window {
    __VT__?: VtBridge;
  }
}
