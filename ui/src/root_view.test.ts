import { describe, expect, it } from "vitest";

import type { AuthState } from "./backend";
import { INITIAL_ROOT, rootReducer, type RootEvent, type RootMode, type RootState } from "./root_view";

const configured: AuthState = { configured: true, signedIn: false };
const signedIn: AuthState = { configured: true, signedIn: true, email: "me@example.com" };
const at = (mode: RootMode, auth: AuthState = configured): RootState => ({ mode, auth });

describe("rootReducer", () => {
  it.each<[string, RootState, RootEvent, RootState]>([
    ["a plain browser goes to the welcome screen, not configured", INITIAL_ROOT, { type: "browserStart" }, at("signedOut", INITIAL_ROOT.auth)],
    ["a held session opens the editor", INITIAL_ROOT, { type: "authState", auth: signedIn }, at("real", signedIn)],
    ["no session shows the welcome screen", INITIAL_ROOT, { type: "authState", auth: configured }, at("signedOut")],
    ["a failed auth_state leaves sign-in not configured", INITIAL_ROOT, { type: "authStateFailed" }, at("signedOut", INITIAL_ROOT.auth)],
    ["a sign-in replaces the state", at("signedOut"), { type: "signedIn", auth: signedIn }, at("real", signedIn)],
    ["the demo keeps the state", at("signedOut"), { type: "exploreDemo" }, at("demo")],
    ["sign-out takes the state it answered", at("real", signedIn), { type: "signedOut", auth: configured }, at("signedOut")],
    ["leaving the demo", at("demo"), { type: "leaveDemo" }, at("signedOut")],
    ["a late auth_state does not undo a choice", at("demo"), { type: "authState", auth: signedIn }, at("demo")],
    ["leaving the demo is no sign-out", at("demo"), { type: "signedOut", auth: configured }, at("demo")],
  ])("%s", (_what, state, event, expected) => {
    expect(rootReducer(state, event)).toEqual(expected);
  });
});
