// The front end's build: one page, its script and stylesheet, and the open-source notices
// as a module of their own, loaded only when asked for.
import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

import { openSourceNotices } from "./build/notices-plugin";

export default defineConfig({
  plugins: [openSourceNotices()],
  build: {
    target: "es2022",
    modulePreload: { polyfill: false },
    // The notices module carries the full notice texts (WebKit's alone is some 270 kB); it is
    // loaded only when the notices are opened.
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      input: {
        index: resolve(__dirname, "index.html"),
        licenses: resolve(__dirname, "src/about/licenses.ts"),
      },
      // The notices module is an entry of its own, so that its default export is kept.
      preserveEntrySignatures: "exports-only",
    },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "build/**/*.test.ts"],
    // The suite shares a small machine with the backend's tests: a screen test may take
    // seconds to render there, which says nothing about the page.
    testTimeout: 20_000,
    setupFiles: ["src/test_setup.ts"],
  },
});
