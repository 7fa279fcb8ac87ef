// The root view: loading, then the welcome screen or the editor (with the phone, or on the
// demo layout). Each change of mode replaces the whole screen.
//
// The editor is a module of its own, loaded when it first opens, so that the welcome screen,
// where the window opens without a session, does not wait for it or hold it in memory. Each
// change of mode is a transition: the screen before it stays up until the next one can show.
import { Suspense, lazy, startTransition, useCallback, useEffect, useReducer } from "react";

import { backend, isDesktop, type AuthState } from "./backend";
import { INITIAL_ROOT, rootReducer, type RootEvent } from "./root_view";
import { WelcomeScreen } from "./welcome/WelcomeScreen";

export const PRODUCT_NAME = "Vellumtide";

const EditorScreen = lazy(() => import("./editor/EditorScreen").then((module) => ({ default: module.EditorScreen })));

// index.html holds the same markup, which the window paints before the script has run.
export const LOADING = (
  <main className="welcome" aria-busy="true">
    <p>Loading…</p>
  </main>
);

export function App() {
  const [{ mode, auth }, apply] = useReducer(rootReducer, INITIAL_ROOT);
  const dispatch = useCallback((event: RootEvent) => startTransition(() => apply(event)), []);

  useEffect(() => {
    if (!isDesktop()) {
      dispatch({ type: "browserStart" });
      return;
    }
    backend.authState().then(
      (answer) => dispatch({ type: "authState", auth: answer }),
      () => dispatch({ type: "authStateFailed" }),
    );
  }, [dispatch]);

  const signOut = useCallback(async () => {
    let after: AuthState;
    try {
      after = await backend.signOut();
    } catch {
      return; // still signed in; the toolbar's button comes back
    }
    dispatch({ type: "signedOut", auth: after });
  }, [dispatch]);

  let screen;
  switch (mode) {
    case "loading":
      screen = LOADING;
      break;
    case "signedOut":
      screen = (
        <WelcomeScreen
          auth={auth}
          onSignedIn={(next) => dispatch({ type: "signedIn", auth: next })}
          onExploreDemo={() => dispatch({ type: "exploreDemo" })}
        />
      );
      break;
    case "real":
      screen = <EditorScreen mode="real" email={auth.email} onSignOut={signOut} />;
      break;
    case "demo":
      screen = <EditorScreen mode="demo" onSignOut={() => dispatch({ type: "leaveDemo" })} />;
      break;
  }
  return <Suspense fallback={LOADING}>{screen}</Suspense>;
}
