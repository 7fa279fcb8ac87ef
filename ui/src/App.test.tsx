import { readFileSync } from "node:fs";
import { resolve } from "node:path";

import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, describe, expect, it, vi } from "vitest";

import { App, LOADING } from "./App";

afterEach(() => {
  cleanup();
  delete window.__VT__;
});

// A bridge answering from a table of replies; unknown commands answer null.
function desktop(replies: Record<string, unknown>) {
  const invoke = vi.fn(async (name: string) => replies[name] ?? null);
  window.__VT__ = { invoke, listen: vi.fn() };
  return invoke;
}

const names = (invoke: ReturnType<typeof desktop>) => invoke.mock.calls.map(([name]) => name);

describe("App", () => {
  it("starts from the loading screen that index.html already shows", () => {
    const page = readFileSync(resolve(__dirname, "../index.html"), "utf8");
    expect(/<div id="root">(.*)<\/div>/.exec(page)?.[1]).toBe(renderToStaticMarkup(LOADING));
  });

  it("opens the editor for a held session, and signing out calls auth_sign_out once", async () => {
    const invoke = desktop({
      auth_state: { configured: true, signedIn: true, email: "me@example.com" },
      auth_sign_out: { configured: true, signedIn: false },
    });
    render(<App />);
    expect(screen.getByText("Loading…")).toBeTruthy();
    expect(await screen.findByText("me@example.com")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(await screen.findByRole("heading", { name: "Sign in" })).toBeTruthy();
    expect(names(invoke).filter((name) => name === "auth_sign_out")).toHaveLength(1);
  });

  it("stays in the editor when sign-out fails", async () => {
    desktop({ auth_state: { configured: true, signedIn: true, email: "me@example.com" } });
    window.__VT__!.invoke = vi.fn(async (name: string) => {
      if (name === "auth_state") return { configured: true, signedIn: true, email: "me@example.com" };
      if (name === "auth_sign_out") throw { code: "HOST", message: "gone" };
      return null;
    });
    render(<App />);
    const signOut = await screen.findByRole("button", { name: "Sign out" });
    fireEvent.click(signOut);
    expect(signOut).toHaveProperty("disabled", true);
    await waitFor(() => expect(signOut).toHaveProperty("disabled", false));
    expect(screen.getByText("me@example.com")).toBeTruthy();
  });

  it("in a plain browser offers the demo alone, and leaving it asks nothing", async () => {
    render(<App />);
    expect(screen.getByText("Open this in the desktop app to sign in. The demo works here.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Explore the demo" }));
    expect(await screen.findByText("Demo layout — changes here do not affect an iPhone.")).toBeTruthy();
    expect(screen.getByText("Not signed in")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Exit demo" }));
    expect(screen.getByRole("button", { name: "Explore the demo" })).toBeTruthy();
  });

  it("keeps the welcome screen up while the editor loads", async () => {
    // A fresh module graph, so that the editor is not loaded yet.
    vi.resetModules();
    const { App: FreshApp } = await import("./App");
    render(<FreshApp />);
    fireEvent.click(screen.getByRole("button", { name: "Explore the demo" }));
    expect(screen.getByRole("button", { name: "Explore the demo" })).toBeTruthy();
    expect(screen.queryByText("Loading…")).toBeNull();
    expect(await screen.findByText("Demo layout — changes here do not affect an iPhone.")).toBeTruthy();
  });
});
