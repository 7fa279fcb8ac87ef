import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";

import { App } from "./App";

afterEach(() => {
  cleanup();
  delete window.__VT__;
});

describe("App", () => {
  it("shows the product and the version the backend answers", async () => {
    const invoke = vi.fn().mockResolvedValue("0.1.7");
    window.__VT__ = { invoke, listen: vi.fn() };
    render(<App />);
    expect(screen.getByRole("heading").textContent).toBe("Vellumtide");
    expect(await screen.findByText("Version 0.1.7")).toBeTruthy();
    expect(invoke).toHaveBeenCalledWith("app_version", {});
  });

  it("asks nothing of a backend in a plain browser", () => {
    render(<App />);
    expect(screen.getByRole("heading").textContent).toBe("Vellumtide");
    expect(screen.queryByText(/Version/)).toBeNull();
  });
});
