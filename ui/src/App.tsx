// The root view: loading, then the welcome screen or the editor (with the phone, or on the
// demo layout). Each change of mode replaces the whole screen.
import { useCallback, useEffect, useReducer } from "react";

import { backend, isDesktop, type AuthState } from "./backend";
import { EditorScreen } from "./editor/EditorScreen";
import { INITIAL_ROOT, rootReducer } from "./root_view";
import { WelcomeScreen } from "./welcome/WelcomeScreen";

export const PRODUCT_NAME = "Vellumtide";

export function App() {
  const [{ mode, auth }, dispatch] = useReducer(rootReducer, INITIAL_ROOT);

  useEffect(() => {
    if (!isDesktop()) {
      dispatch({ type: "browserStart" });
      return;
    }
    backend.authState().then(
      (answer) => dispatch({ type: "authState", auth: answer }),
      () => dispatch({ type: "authStateFailed" }),
    );
  }, []);

  const signOut = useCallback(async () => {
    let after: AuthState;
    try {
      after = await backend.signOut();
    } catch {
      return; // still signed in; the toolbar's button comes back
    }
    dispatch({ type: "signedOut", auth: after });
  }, []);

  switch (mode) {
    case "loading":
      return (
        <main className="welcome" aria-busy="true">
          <p>Loading…</p>
        </main>
      );
    case "signedOut":
      return (
        <WelcomeScreen
          auth={auth}
          onSignedIn={(next) => dispatch({ type: "signedIn", auth: next })}
          onExploreDemo={() => dispatch({ type: "exploreDemo" })}
        />
      );
    case "real":
      return <EditorScreen mode="real" email={auth.email} onSignOut={signOut} />;
    case "demo":
      return <EditorScreen mode="demo" onSignOut={() => dispatch({ type: "leaveDemo" })} />;
  }
}
