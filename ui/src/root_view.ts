// The root view's modes and how it moves between them; the App component only runs it.
import type { AuthState } from "./backend";

export type RootMode = "loading" | "signedOut" | "real" | "demo";

export interface RootState {
  mode: RootMode;
  auth: AuthState;
}

export type RootEvent =
  | { type: "browserStart" }
  | { type: "authState"; auth: AuthState }
  | { type: "authStateFailed" }
  | { type: "signedIn"; auth: AuthState }
  | { type: "exploreDemo" }
  | { type: "signedOut"; auth: AuthState }
  | { type: "leaveDemo" };

export const INITIAL_ROOT: RootState = { mode: "loading", auth: { configured: false, signedIn: false } };

export function rootReducer(state: RootState, event: RootEvent): RootState {
  switch (event.type) {
    case "browserStart":
    case "authStateFailed":
      return state.mode === "loading" ? { ...state, mode: "signedOut" } : state;
    case "authState":
      if (state.mode !== "loading") return state;
      return { mode: event.auth.signedIn ? "real" : "signedOut", auth: event.auth };
    case "signedIn":
      return state.mode === "signedOut" ? { mode: "real", auth: event.auth } : state;
    case "exploreDemo":
      return state.mode === "signedOut" ? { ...state, mode: "demo" } : state;
    case "signedOut":
      return state.mode === "real" ? { mode: "signedOut", auth: event.auth } : state;
    case "leaveDemo":
      return state.mode === "demo" ? { ...state, mode: "signedOut" } : state;
  }
}
