// The browser tests: Node drives Debian's chromium against the built page (see
// support/page_host.ts). Each file starts its own browser and backend processes.
import { defineConfig } from "vitest/config";

export default defineConfig({
  cacheDir: "../node_modules/.vite/e2e",
  test: {
    root: __dirname,
    include: ["**/*.test.ts"],
    environment: "node",
    // The time limits only end a test that hangs. A debug build under sanitizers, with the
    // browser, vt-host and the stand-ins on one busy CPU, may take a minute for a test and
    // tens of seconds for a screen to settle.
    testTimeout: 300_000,
    hookTimeout: 300_000,
    expect: { poll: { timeout: 90_000 } },
    pool: "forks",
    maxWorkers: 2,
    minWorkers: 1,
  },
});
