// The browser tests: Node drives Debian's chromium against the built page (see
// support/page_host.ts). Each file starts its own browser and backend processes.
import { defineConfig } from "vitest/config";

export default defineConfig({
  cacheDir: "../node_modules/.vite/e2e",
  test: {
    root: __dirname,
    include: ["**/*.test.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // A debug build under sanitizers on a small machine: screens may take seconds to settle.
    expect: { poll: { timeout: 20_000 } },
    pool: "forks",
    maxWorkers: 2,
    minWorkers: 1,
  },
});
